/*
 * Checks how file names map to media types, how a system type registry is laid over the built-in
 * lines, and which text types get a charset. A table can be filled from the built-in lines, from a
 * given list, through AddType or by a hook. Tests that pass false to the constructor supply the
 * content themselves. Extensions are normalised on the way in and on lookup, which is why many
 * cases differ only in letter case or the leading dot.
 */
#include "http/http_errors.h"
#include "http/mime_table.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace dualserv::http;

TEST(MimeTable, TypesOfFileNames) {
    TMimeTable table;
    struct Case {
        const char* name;
        const char* type;
    };
    // Only the part after the last dot counts, so archive.tar.gz is looked up as gz. A dot before
    // the last slash, backslash or colon belongs to a directory or drive and gives no extension,
    // which leads to the general binary type.
    const Case cases[] = {
        {"index.HTML", "text/html"},
        {"index.html", "text/html"},
        {"archive.tar.gz", "application/gzip"},
        {"README", "application/octet-stream"},
        {"dir.d\\file", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"c:file.d:x", "application/octet-stream"},
        {"photo.png", "image/png"},
        {"drawing.svg", "image/svg+xml"},
        {"app.js", "text/javascript"},
        {"module.mjs", "text/javascript"},
        {"data.json", "application/json"},
        {"code.wasm", "application/wasm"},
        {"clip.mp4", "video/mp4"},
        {"clip.webm", "video/webm"},
        {"notes.txt", "text/plain"},
        {"song.mjf", "audio/x-vnd.audioexplosion.mjuicemediafile"},
        {"x.gif", "image/gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.TypeOfFile(c.name), c.type);
    }
}

TEST(MimeTable, FirstBuiltInLineForAnExtensionWins) {
    TMimeTable table(false);
    table.LoadFromList(DefaultMimeLines());
    EXPECT_EQ(table.TypeOfFile("x.xbm"), "image/xbm");
    EXPECT_EQ(table.TypeOfFile("x.xml"), "text/xml");
}

TEST(MimeTable, RegistryOverlaysTheBuiltInLines) {
    std::vector<std::string> lines = {".png=image/x-png", ".PNG=image/other", ".txt=text/plain"};
    std::istringstream registry("# comment line naming png\n"
                                "image/png\t\t\tpng\n"
                                "application/vnd.Mixed+xml\tmx  MX2 # trailing comment\n"
                                "text/xml-dtd\n"
                                "\n");
    OverlayTypeRegistry(lines, registry);
    // The registry replaces the .png line in place but leaves .PNG, since lines are compared by
    // exact case. New extensions are appended in lower case, while their type keeps its capitals.
    // The type without extensions and the comment add nothing.
    const std::vector<std::string> expected = {".png=image/png", ".PNG=image/other",
                                               ".txt=text/plain", ".mx=application/vnd.Mixed+xml",
                                               ".mx2=application/vnd.Mixed+xml"};
    EXPECT_EQ(lines, expected);
    TMimeTable table(false);
    table.LoadFromList(lines);
    // Loading lowers the type as well, so the capitals kept in the line are gone here.
    EXPECT_EQ(table.TypeOfFile("a.MX2"), "application/vnd.mixed+xml");
}

TEST(MimeTable, TextTypesCarryTheirCharset) {
    EXPECT_EQ(ContentTypeWithCharset("text/css"), "text/css; charset=utf-8");
    EXPECT_EQ(ContentTypeWithCharset("text/javascript"), "text/javascript; charset=utf-8");
    EXPECT_EQ(ContentTypeWithCharset("application/json"), "application/json");
    EXPECT_EQ(ContentTypeWithCharset("image/svg+xml"), "image/svg+xml");
}

TEST(MimeTable, AddTypeNormalisesAndRefuses) {
    TMimeTable table(false);
    table.AddType("TXT", "Text/Plain");
    EXPECT_EQ(table.TypeOfFile("a.txt"), "text/plain");
    struct Case {
        const char* extension;
        const char* type;
        const char* message;
    };
    // Both "txt" and ".TXT" normalise to the .txt added above and count as duplicates. The
    // messages are compared letter for letter.
    const Case cases[] = {
        {"txt", "text/other", "Extension already exits"},
        {".TXT", "text/other", "Extension already exits"},
        {"", "text/plain", "Extension is empty"},
        {"md", "", "Mimetype is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            table.AddType(c.extension, c.type);
            // Without this, a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EHTTPServerError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(MimeTable, FillHookReplacesTheBuiltInList) {
    TMimeTable table(false);
    table.OnFillTable = [](TMimeTable& filled) {
        filled.LoadFromList({"x=a/b", "=skipped", ".x=c/d"});
    };
    // The hook was set after construction, so the table must be filled no earlier than this first
    // lookup.
    EXPECT_EQ(table.TypeOfFile("f.x"), "a/b");
    EXPECT_EQ(table.TypeOfFile("f.html"), "application/octet-stream");
    // "x" and ".x" are the same extension, where the first line wins, and the line without an
    // extension is dropped, so one entry remains.
    EXPECT_EQ(table.Count(), 1u);
}
