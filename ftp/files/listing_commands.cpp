// LIST, NLST, MLSD and MLST: listings built whole in memory, then sent like a downloaded file.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"
#include "ftp/files/directory_search.h"
#include "ftp/files/ftp_time.h"
#include "ftp/files/listing_argument.h"
#include "ftp/files/listing_format.h"
#include "ftp/files/listing_replies.h"
#include "platform/fs/wildcard.h"

#include <memory>
#include <sstream>

void TFtpServer::CommandLIST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    SendDirectoryListing(Client, Params, TListingKind::lkDetailed, Answer);
}

void TFtpServer::CommandNLST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    SendDirectoryListing(Client, Params, TListingKind::lkNames, Answer);
}

void TFtpServer::CommandMLSD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    SendDirectoryListing(Client, Params, TListingKind::lkFacts, Answer);
}

void TFtpServer::SendDirectoryListing(TFtpCtrlSocket& Client, TFtpString& Params, TListingKind Kind,
                                      TFtpString& Answer) {
    auto& Stream = Client.FTransfer.Stream;
    try {
        TFtpString Directory = SlashesToBackslashes(Params);
        const bool Detailed = Kind != TListingKind::lkNames;
        TriggerBuildDirectory(Client, Directory, Detailed);
        if (Stream.Get() == nullptr) {
            Stream.Take(std::make_unique<std::stringstream>());
            BuildDirectoryListing(Client, Directory, Kind, *Stream.Get());
            TriggerAlterDirectory(Client, Directory, Detailed);
            if (Stream.Get() != nullptr) {
                Stream.Get()->clear();
                Stream.Get()->seekg(0);
            }
        }
        Client.FilePath.clear();
        Answer = ReplyListingOpening;
        StartTransfer(Client, Client.CommandKind);
    } catch (const std::exception& Error) {
        Answer = FormatReply(ReplyListingFailed, {Error.what()});
    }
}

void TFtpServer::BuildDirectoryListing(TFtpCtrlSocket& Client, const TFtpString& Params,
                                       TListingKind Kind, std::ostream& Stream) {
    const TListingArgument Argument = ParseListingArgument(Params);
    const TFtpString Path = Argument.Path.empty()
                                ? Client.Directory()
                                : BuildFilePath(Client, Client.Directory(), Argument.Path);
    const bool FolderForm = !Path.empty() && Path.back() == '\\';
    const TFtpString Named = FolderForm ? Path + "*.*" : Path;
    // SECURITY: nothing outside the home directory is looked at: a folder form is checked
    // strictly, a name also passes when it is the home itself without its trailing separator,
    // and a folder allowed by its name has all of its contents inside the home too.
    if (!IsPathAllowed(Client, Named, !FolderForm)) {
        Stream << DisplayPath(Client, Named) << ListingPermissionDenied;
        return;
    }
    const bool IsFolder = !dualserv::fs::HasWildcard(Path) &&
                          InSecurityContext(Client, [&] { return Files()->DirectoryExists(Path); });
    const TFtpString Pattern = IsFolder ? WithTrailingBackslash(Path) + "*.*" : Named;
    TListingStyle Style{Kind, CurrentLocalYear(), Client.MlstFacts, {}};
    if (Kind == TListingKind::lkNames)
        Style.NamePrefix = NlstNamePrefix(Argument.Path, IsFolder);
    const bool Found = InSecurityContext(Client, [&] {
        return AppendListingLines(*Files(), Pattern, Style, Argument.ShowHidden, Stream);
    });
    // An empty folder is an empty listing; only a name that matches nothing is reported.
    if (!Found && !IsFolder)
        Stream << DisplayPath(Client, Pattern) << ListingNotFound;
}

void TFtpServer::CommandMLST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const TFtpString Argument = Params.empty() ? "*.*" : Params;
    const TFtpString Path = BuildFilePath(Client, Client.Directory(), Argument);
    // SECURITY: facts are shown only for what lies inside the home directory.
    if (!IsPathAllowed(Client, Path)) {
        Answer = ReplyMlstAccessDenied;
        return;
    }
    const auto Entry = InSecurityContext(Client, [&] { return FindFirstListed(*Files(), Path); });
    if (!Entry) {
        Answer = FormatReply(ReplyMlstNotFound, {Argument});
        return;
    }
    Answer = FormatReply(ReplyMlstFirstLine, {Argument}) + "\r\n " +
             FormatFactsEntry(*Entry, Client.MlstFacts) + "\r\n" + ReplyMlstLastLine;
}
