// LIST, NLST, MLSD and MLST: listings built whole in memory, then sent like a downloaded file.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"
#include "ftp/files/directory_search.h"
#include "ftp/files/ftp_time.h"
#include "ftp/files/listing_format.h"
#include "ftp/files/listing_replies.h"

#include <memory>
#include <sstream>

namespace {

// "-LA" and "-AL" ask for hidden entries too; every other option text is taken as a name.
bool AsksForHiddenEntries(const TFtpString& Params) {
    const TFtpString Upper = UpperCase(Params);
    return Upper == "-LA" || Upper == "-AL";
}

} // namespace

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
    const int CurrentYear = CurrentLocalYear();
    const bool ShowHidden = AsksForHiddenEntries(Params);
    TFtpString Pattern = Params.empty() || ShowHidden
                             ? Client.Directory() + "*.*"
                             : BuildFilePath(Client, Client.Directory(), Params);
    bool Allowed = false;
    // SECURITY: a listing shows only what lies inside the home directory; a name without a
    // trailing separator may be the home directory itself, shown as its own single entry.
    if (!Pattern.empty() && Pattern.back() == '\\') {
        Pattern += "*.*";
        Allowed = IsPathAllowed(Client, Pattern, false);
    } else {
        Allowed = IsPathAllowed(Client, Pattern, true);
    }
    if (!Allowed) {
        Stream << DisplayPath(Client, Pattern) << ListingPermissionDenied;
        return;
    }
    const bool Found = InSecurityContext(Client, [&] {
        return AppendListingLines(*Files(), Pattern, Kind, ShowHidden, CurrentYear, Stream);
    });
    if (!Found)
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
    Answer = FormatReply(ReplyMlstFirstLine, {Argument}) + "\r\n " + FormatFactsEntry(*Entry) +
             "\r\n" + ReplyMlstLastLine;
}
