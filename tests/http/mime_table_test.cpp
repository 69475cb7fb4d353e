#include "http/http_errors.h"
#include "http/mime_table.h"

#include <gtest/gtest.h>

using namespace dualserv::http;

TEST(MimeTable, TypesOfFileNames) {
    TMimeTable table;
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"index.HTML", "text/html"},
        {"index.html", "text/html"},
        {"archive.tar.gz", "application/x-gzip"},
        {"README", "application/octet-stream"},
        {"dir.d\\file", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"c:file.d:x", "application/octet-stream"},
        {"x.xbm", "image/xbm"},
        {"x.xml", "text/xml"},
        {"photo.png", "image/x-png"},
        {"song.mjf", "audio/x-vnd.audioexplosion.mjuicemediafile"},
        {"x.gif", "image/gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.TypeOfFile(c.name), c.type);
    }
    EXPECT_EQ(table.Count(), 134u);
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
    EXPECT_EQ(table.TypeOfFile("f.x"), "a/b");
    EXPECT_EQ(table.TypeOfFile("f.html"), "application/octet-stream");
    EXPECT_EQ(table.Count(), 1u);
}
