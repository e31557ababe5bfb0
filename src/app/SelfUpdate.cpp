/*
 * Carries one update from the release feed to the moved files on a worker thread, and leaves the
 * restart for the end of the shutdown. startSelfUpdate runs appUpdate, which gets a verified
 * archive from appUpdateCheck, passes it to installUpdateArchive and waits for the player's
 * acknowledgement. The worker posts commands to the main thread and polls updateExchange for the
 * replies, so each reply flag is reset before the command that leads to it is posted. restartState
 * joins the worker, the signal handling and restartAfterShutdown, which has to follow the join in
 * stopSelfUpdate.
 */
#include "app/SelfUpdate.h"

#include <minizip/unzip.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/FileDoor.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/OwnedThread.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/UpdateDialogs.h"

namespace fs = std::filesystem;

namespace {

// A user who never answers, or a GUI that went away, must not keep the run
// (and with it every later check) alive for ever.
constexpr auto kAnswerTimeout = std::chrono::minutes(30);

// The running update; the shutdown joins it.
OwnedThread updater;

// The restart the player acknowledged, made after the shutdown. A signal
// cancels it for good, before or after the acknowledgement.
enum RestartState { NoRestart, RestartWanted, RestartCancelled };
// appUpdate moves this only from NoRestart to RestartWanted, while cancelRestart stores without a
// condition, so RestartCancelled stays final whichever thread comes first.
std::atomic<int> restartState{NoRestart};

// An id missing from the table gives an empty text, so an incomplete locale shortens a message but
// does not stop the update.
std::string hint(uint32_t id) {
    const TextTable& table = Locale::text(Locale::SecMainWindowHints);
    auto it = table.find(id);
    return it != table.end() ? it->second : std::string();
}

// Polls every 100 ms while pending() holds; false when the GUI has ended or
// the wait timed out.
template <class Pending>
bool waitWhile(Pending pending, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pending()) {
        // pending() is tested before this line, so an answer that came in just before the GUI
        // ended still counts as an answer.
        if (updateExchange.guiClosed.load() || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Waits up to 5 s for another task's progress window to close, then opens
// it and waits until it is shown, so the first chunk is not taken for a
// cancel.
bool takeProgressWindow() {
    if (!waitWhile([] { return ProgressWindow::open.load(); }, std::chrono::seconds(5))) return false;
    // Cleared before the post, so that the wait below does not go by the token of an earlier
    // window.
    updateExchange.progressToken = 0;
    if (!postToMainThread(updateOpenProgress, nullptr)) return false;
    return waitWhile([] { return !ProgressWindow::holds(updateExchange.progressToken.load()); },
                     std::chrono::seconds(5));
}

// Asks by token rather than by ProgressWindow::open, so that another task's window is not taken
// for this run's.
bool holdsProgressWindow() { return ProgressWindow::holds(updateExchange.progressToken.load()); }

// What one fetch may do, and whether it broke the limit. Callers fill it by position, as in {true,
// kMaxArchiveBytes, DownloadKind::File}, so the order of the fields matters. The limit is in
// bytes.
struct Transfer {
    bool withProgress = false;
    size_t limit = 0;
    DownloadKind kind = DownloadKind::Document;
    bool tooLarge = false;
};

// One GET under a size limit; the body length, 0 on failure.
int fetch(std::vector<char>& out, const std::string& url, Transfer& transfer) {
    out.clear();
    // The addresses come from the settings and from the feed, so each one is checked before a
    // request goes out.
    if (!isAllowedDownloadUrl(url)) {
        logPrintf("ERROR: Update: Refused address: %s\n", url.c_str());
        return 0;
    }
    const int n = downloadFileURL(out, url.c_str(), [&transfer](uint64_t received, uint64_t total) {
        // The announced total is tested as well as the bytes received: under the signature's limit
        // of 4096, a total of 5000 is refused at the first call that reports it, and a body
        // without a stated length once it grows past the limit.
        if (received > transfer.limit || total > transfer.limit) {
            transfer.tooLarge = true;
            return false;
        }
        if (!transfer.withProgress) return true;
        const int percent = progressPercent(received, total, updateExchange.percent.load());
        // exchange returns the previous number, so the main thread gets a command only when the
        // percentage changes, not for every chunk.
        if (updateExchange.percent.exchange(percent) != percent) postToMainThread(updateSetPercent, nullptr);
        // The player cancels by closing the window, which shows here as its loss. The flag lets
        // appUpdateCheck tell a cancel from a failed download, as fetch returns 0 for both.
        const bool cancelled = !holdsProgressWindow();
        updateExchange.downloadCancelled.store(cancelled);
        return !cancelled;
    }, transfer.kind);
    if (transfer.tooLarge) logPrintf("ERROR: Update: Download too large: %s\n", url.c_str());
    // The n <= 0 test must stay first: a negative length cast to size_t would become a huge
    // number.
    if (n <= 0 || static_cast<size_t>(n) > transfer.limit) return 0;
    return n;
}

// A refused release: logged, and told in a box in either kind of run.
void refuse(const std::string& why) {
    logPrintf("ERROR: Update: %s\n", why.c_str());
    postUpdateText(updateRefused, Locale::boxPhrase(why, Locale::builtinRussian()));
}

// A file name of its own, not a path.
bool plainFileName(const std::string& name) {
    // The name is appended to the cache folder's path, so "../x.zip" fails on its slash and ".."
    // on the direct comparison.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// A missing key or a value of another type reads as empty, so an oddly shaped feed ends in the
// caller's checks for empty text and not in an exception.
std::string jsonString(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Closes the progress window on every way out of a check that holds it.
struct ProgressHold {
    bool held = false;
    void release() {
        // held is cleared after the post, so an explicit release followed by the destructor closes
        // the window once.
        if (held) postToMainThread(updateCloseProgress, nullptr);
        held = false;
    }
    ~ProgressHold() { release(); }
};

// An interactive check that could not be made: the progress window closes
// and the player is told why.
void tellCheckFailed(bool manual, ProgressHold& hold, uint32_t textId) {
    // An automatic check stays silent here; its failure is only in the log.
    if (!manual) return;
    hold.release();
    postUpdateText(updateRefused, hint(textId));
}

// Total unpacked size and entry count within bounds.
bool archiveWithinLimits(const std::string& archive) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return true;  // unzipFile reports it
    uint64_t total = 0;
    size_t entries = 0;
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && ok; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        total += info.uncompressed_size;
        // Adds up the sizes the archive states, before anything is unpacked, and stops at the
        // first entry over a bound: of two 600 MiB entries the first passes and the second takes
        // the total over the 1 GiB limit.
        ok = ++entries <= 100000 && total <= kMaxUnpackedBytes;
    }
    unzClose(zip);
    if (!ok) logPrintf("ERROR: Update: Archive too large when unpacked: %s\n", archive.c_str());
    return ok;
}

// Moves the unpacked tree into target, keeping every replaced file under
// old; on any failure everything moved so far goes back.
bool placeFiles(const fs::path& unpack, const fs::path& target, const fs::path& old) {
    std::error_code ec;
    // The whole tree is listed before the first move, because the moves take files out of the
    // folder being walked. An unexpected entry is thus found while target is still untouched.
    std::vector<fs::path> folders, files;
    for (auto it = fs::recursive_directory_iterator(unpack, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(unpack);
        // Links are not followed, so a link in the archive is neither a folder nor a regular file
        // and ends the installation.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(st)) {
            folders.push_back(rel);
        } else if (fs::is_regular_file(st)) {
            files.push_back(rel);
        } else {
            logPrintf("ERROR: Update: Unexpected entry in archive: %s\n", rel.c_str());
            return false;
        }
    }
    if (ec) {
        logPrintf("ERROR: Update: %s\n", ec.message().c_str());
        return false;
    }
    // Sorting puts a folder before what it contains, "a" before "a/b", so parents are made first
    // and the rollback, going backwards, removes the children first.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    struct Placed {
        fs::path rel;
        // Tells the rollback whether an earlier file waits under old or the place was empty
        // before.
        bool keptOld;
    };
    std::vector<Placed> placed;
    std::vector<fs::path> madeFolders;
    // Undoes the finished moves in reverse order and returns false, so a caller can return its
    // result directly. It knows only what is in placed and madeFolders; a half-done move must be
    // undone before calling it.
    auto fail = [&](const fs::path& what, const std::error_code& error) {
        logPrintf("ERROR: Update: %s: %s\n", what.c_str(), error.message().c_str());
        std::error_code ignored;
        for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
            // The new file is deleted, not moved back, since installUpdateArchive discards the
            // unpack folder in any case.
            FileDoor::remove(target / p->rel);
            if (p->keptOld) FileDoor::rename(old / p->rel, target / p->rel);
        }
        for (auto f = madeFolders.rbegin(); f != madeFolders.rend(); ++f) FileDoor::remove(*f);
        logPrintf("INFO: Update: Installed files rolled back\n");
        return false;
    };

    // The FileDoor calls used here report only success or failure, so this general error stands in
    // for the reason in the log.
    const std::error_code refused = std::make_error_code(std::errc::operation_not_permitted);
    if (!FileDoor::makeFolders(old)) return fail(old, refused);
    for (const fs::path& rel : folders) {
        // The same folder is made under old first, so that every later move of a replaced file
        // finds its parent there.
        if (!FileDoor::makeFolders(old / rel)) return fail(old / rel, refused);
        const fs::path dest = target / rel;
        const fs::file_status st = fs::symlink_status(dest, ec);
        if (st.type() == fs::file_type::not_found) {
            ec.clear();
            if (!FileDoor::makeFolder(dest)) return fail(dest, refused);
            // Only folders made by this run are recorded; the rollback must not touch those that
            // were there before.
            madeFolders.push_back(dest);
        } else if (!fs::is_directory(st)) {
            // A link to a folder also ends up here, because symlink_status did not follow it, so
            // no file is placed through a link.
            return fail(dest, std::make_error_code(std::errc::not_a_directory));
        }
    }
    for (const fs::path& rel : files) {
        const fs::path dest = target / rel;
        const fs::file_status st = fs::symlink_status(dest, ec);
        bool keep = false;
        if (st.type() != fs::file_type::not_found) {
            if (fs::is_directory(st)) return fail(dest, std::make_error_code(std::errc::is_a_directory));
            // The existing file is moved aside instead of being overwritten. The running program
            // can be among these files, and a rename leaves its contents alone.
            if (!FileDoor::rename(dest, old / rel)) return fail(dest, refused);
            keep = true;
        }
        ec.clear();
        if (!FileDoor::rename(unpack / rel, dest)) {
            // This file is not in placed yet, so fail would not restore it.
            if (keep) FileDoor::rename(old / rel, dest);
            return fail(dest, refused);
        }
        placed.push_back({rel, keep});
    }
    return true;
}

}  // namespace

bool parseReleaseVersion(std::string_view text, ReleaseVersion& version) {
    if (text.size() < 2 || text[0] != 'v') return false;
    // Parsed into a local copy, so the caller's version stays unchanged when the text is refused.
    ReleaseVersion parts{};
    size_t part = 0, digits = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Nine digits give at most 999999999, which fits in 32 bits, so the multiplication
            // below cannot overflow.
            if (++digits > 9) return false;
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
        } else if (c == '.' && digits > 0 && part + 1 < parts.size()) {
            // A dot counts only after a digit and while a slot is left: "v2.3" becomes {2, 3, 0,
            // 0}, while "v2..3" and a fifth number are refused.
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    // Catches a trailing dot: "v2." passes the loop but leaves the last number without digits.
    if (digits == 0) return false;
    version = parts;
    return true;
}

std::string versionText(const ReleaseVersion& v) {
    // Four numbers of up to ten digits, three dots and the terminator need 44 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return text;
}

namespace {

// The version file's text without its line end; false when the archive has
// no such file or it cannot be read.
bool readArchiveVersion(const std::string& archivePath, std::string& text) {
    unzFile zip = unzOpen64(archivePath.c_str());
    if (!zip) return false;
    bool ok = false;
    unz_file_info64 info{};
    // The last argument asks for a case-sensitive match, so an entry named "version" does not
    // count.
    if (unzLocateFile(zip, kReleaseVersionFile, 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= 64 && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65];
        const int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        // The close stands first so that it runs whatever the read returned; it also reports a
        // checksum mismatch once the entry was read to its end. The length must match the stated
        // size, so a short read is not taken for a version.
        ok = unzCloseCurrentFile(zip) == UNZ_OK && n >= 0 && static_cast<uint64_t>(n) == info.uncompressed_size;
        if (ok) text.assign(buffer, static_cast<size_t>(n));
    }
    unzClose(zip);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return ok;
}

}  // namespace

std::string releaseVersionRefusal(const std::string& archivePath, const std::string& tag, const ReleaseVersion& current) {
    const std::string name = fs::path(archivePath).filename().string();
    std::string version;
    if (!readArchiveVersion(archivePath, version))
        return "The release archive " + name + " names no version of its own; the update was refused.";
    ReleaseVersion archived{};
    if (!parseReleaseVersion(version, archived))
        return "The release archive " + name + " names an unreadable version; the update was refused.";
    if (version != tag)
        return "The release archive " + name + " holds " + version + ", not the announced " + tag +
               "; the update was refused.";
    if (archived <= current)
        return "The release archive " + name + " holds " + version + ", not newer than v" + kVersionText +
               "; the update was refused.";
    return {};
}

bool verifyReleaseSignature(std::string_view data, std::string_view signature, const std::string& publicKeyHex) {
    // Calling this again is fine: it returns 1 when the library is already set up, and only a
    // negative result is a failure.
    if (sodium_init() < 0) return false;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLength = 0;
    // No separators are accepted between the digits. The length test catches a key that is valid
    // hex but too short, such as 62 digits giving 31 bytes.
    if (sodium_hex2bin(key, sizeof key, publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength, nullptr) !=
            0 ||
        keyLength != sizeof key) {
        logPrintf("ERROR: Update: The release key is not a valid key\n");
        return false;
    }
    // The verify call takes the signature as a bare pointer and reads a fixed 64 bytes, so a
    // shorter one must not reach it.
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), key) == 0;
}

bool openReleasePage(const std::string& url) {
    // The feed is outside input: only a web page goes to the opener, never a
    // local file or another scheme.
    if (!isHttpsUrl(url)) {
        logPrintf("ERROR: Update: Release page refused, not an https address\n");
        return false;
    }
    // Opened on the main thread, which can tell the player when no opener starts.
    postUpdateText(updateOpenPage, url);
    // True means that the request was posted, not that a browser has opened.
    return true;
}

bool appUpdateCheck(std::string* archivePath, const std::string& cacheDir, bool manual) {
    ProgressHold hold;
    // A manual check takes the window before the first request, so the player can see and cancel
    // it; an automatic one opens it only after the player has agreed to the update.
    if (manual) {
        if (!takeProgressWindow()) {
            logPrintf("ERROR: Progress Window is busy.\n");
            return false;
        }
        hold.held = true;
        updateExchange.percent.store(0);
        postUpdateText(updateShowProgress, hint(54));
    }
    const std::string feedUrl = settings().update_feed_url;
    const std::string publicKey = settings().update_public_key;

    std::vector<char> body;
    updateExchange.percent.store(0);
    // fetch writes this flag only for transfers with progress, so a cancel left from an earlier
    // run would otherwise end an automatic check below.
    updateExchange.downloadCancelled.store(false);
    Transfer feedTransfer{manual, kMaxFeedBytes};
    const int feedLength = fetch(body, feedUrl, feedTransfer);
    // Tested before the length, because a cancelled transfer also has no body and would be told to
    // the player as a failure.
    if (updateExchange.downloadCancelled.load()) return false;
    if (feedLength <= 0) {
        logPrintf("ERROR: Update: No release list from %s\n", feedUrl.c_str());
        tellCheckFailed(manual, hold, 81);
        return false;
    }

    const std::string text(body.data(), static_cast<size_t>(feedLength));
    nlohmann::json feed;
    // Caught here and not left to startSelfUpdate, which would only log it, so that a manual check
    // can tell the player.
    try {
        feed = nlohmann::json::parse(text);
    } catch (const std::exception& ex) {
        logPrintf("ERROR: Update: JSON:\n %s:\n\n%s\n", text.c_str(), ex.what());
        tellCheckFailed(manual, hold, 82);
        return false;
    }
    if (!feed.is_object() || !feed.contains("tag_name") || !feed["tag_name"].is_string()) {
        logPrintf("ERROR: Update: Failed to find tag_name\n");
        logPrintf("ERROR: Update: JSN:\n\n %s\n\n", text.c_str());
        tellCheckFailed(manual, hold, 82);
        return false;
    }
    const std::string tag = feed["tag_name"].get<std::string>();
    ReleaseVersion online{};
    if (!parseReleaseVersion(tag, online)) {
        logPrintf("ERROR: Update: Unreadable release tag: %s\n", tag.c_str());
        tellCheckFailed(manual, hold, 82);
        return false;
    }
    const ReleaseVersion current = kProgramVersion;
    logPrintf("INFO: Update: TAG_NAME: %s\n", tag.c_str());
    logPrintf("INFO: Update: Build Online : %s\n", versionText(online).c_str());
    logPrintf("INFO: Update: Build Current: %s\n", versionText(current).c_str());
    if (current >= online) {
        logPrintf("INFO: Update: %s is old\n", tag.c_str());
        if (manual) postToMainThread(updateUpToDate, nullptr);
        return false;
    }

    std::string assetName, assetUrl, signatureUrl;
    const auto assets = feed.find("assets");
    if (assets != feed.end() && assets->is_array()) {
        for (const auto& asset : *assets) {
            const std::string name = jsonString(asset, "name");
            if (name.find(kReleaseAssetTag) == std::string::npos) continue;
            assetName = name;
            assetUrl = jsonString(asset, "browser_download_url");
            logPrintf("INFO: Update: FOUND ASSET: NAME: %s\n", assetName.c_str());
            logPrintf("INFO: Update: FOUND ASSET: URL: %s\n", assetUrl.c_str());
            break;
        }
        for (const auto& asset : *assets) {
            // The signature must carry the archive's full name plus ".sig", so one that belongs to
            // another asset of the release is not picked up.
            if (!assetName.empty() && jsonString(asset, "name") == assetName + ".sig")
                signatureUrl = jsonString(asset, "browser_download_url");
        }
    }
    if (assetName.empty() || assetUrl.empty()) {
        logPrintf("ERROR: Update: Couldn't find proper download link\n");
        tellCheckFailed(manual, hold, 82);
        return false;
    }
    if (!plainFileName(assetName)) {
        refuse("The release archive has an unsafe name: " + assetName);
        return false;
    }
    // Stands before the question, so the player is never asked about a release without a
    // signature.
    if (signatureUrl.empty()) {
        refuse("The release " + tag + " is not signed; it was not installed.");
        return false;
    }

    const std::string question = hint(55) + "\n    v" + kVersionText + " -> " + tag + "\n" + hint(57);
    // -2 means not answered yet. It must be stored before the post, or a quick answer would be
    // overwritten and the wait would run to its timeout.
    updateExchange.answer.store(-2);
    postUpdateText(updateAskUser, question);
    waitWhile([] { return updateExchange.answer.load() == -2; }, kAnswerTimeout);
    // The result of the wait is not needed: after a timeout or a closed GUI the value is still -2,
    // which counts as a refusal like any other value but 1.
    if (updateExchange.answer.load() != 1) {
        logPrintf("WARNING: Update: Canceled\n");
        return false;
    }
    // With the home configuration the program's files are not replaced; the player gets the
    // release page, and false keeps appUpdate from installing.
    if (appState.homeConfig) {
        openReleasePage(jsonString(feed, "html_url"));
        return false;
    }

    // A manual run usually still has its window. An automatic run opens one here, as does a manual
    // run whose window was closed in the meantime.
    if (!holdsProgressWindow()) {
        if (!takeProgressWindow()) return false;
    }
    hold.held = true;
    updateExchange.percent.store(0);
    postUpdateText(updateShowProgress, hint(53) + ": " + assetName);

    std::vector<char> archive;
    Transfer archiveTransfer{true, kMaxArchiveBytes, DownloadKind::File};
    const int archiveLength = fetch(archive, assetUrl, archiveTransfer);
    if (updateExchange.downloadCancelled.load()) return false;
    if (archiveLength <= 0) {
        if (manual) {
            postToMainThread(updateDownloadFailed, nullptr);
        } else {
            logPrintf("ERROR: Update: Failed to download zip file\n");
        }
        return false;
    }
    std::vector<char> signature;
    Transfer signatureTransfer{false, 4096};
    const int signatureLength = fetch(signature, signatureUrl, signatureTransfer);
    const std::string_view archiveBytes(archive.data(), static_cast<size_t>(archiveLength));
    // The length test comes before the cast to size_t. The archive is not saved or opened as a zip
    // until its signature has matched.
    if (signatureLength <= 0 ||
        !verifyReleaseSignature(archiveBytes, std::string_view(signature.data(), static_cast<size_t>(signatureLength)),
                                publicKey)) {
        refuse("The signature of " + assetName + " does not match the release key; the update was refused.");
        return false;
    }
    logPrintf("INFO: Update: Signature verified: %s\n", assetName.c_str());
    hold.release();

    if (!FileDoor::makeFolders(cacheDir)) {
        if (manual) postUpdateText(updateRefused, cacheDir);
        return false;
    }
    const std::string path = cacheDir + "/" + assetName;
    // Writes the same bytes in memory that the signature was checked against.
    if (!Util::writeFile(path, archiveBytes.data(), archiveBytes.size())) {
        logPrintf("ERROR: Update: Failed to save the downloaded zip file: %s\n", path.c_str());
        if (manual)
            postUpdateText(updateRefused,
                           Locale::boxPhrase("The downloaded archive could not be saved as " + path +
                                                 "; the update was refused.",
                                             Locale::builtinRussian()));
        return false;
    }
    // The version inside the signed archive, not the feed's word, decides.
    const std::string refusal = releaseVersionRefusal(path, tag, current);
    if (!refusal.empty()) {
        FileDoor::remove(path);
        refuse(refusal);
        return false;
    }
    *archivePath = path;
    return true;
}

bool installUpdateArchive(const std::string& archivePath, const std::string& cacheDir) {
    std::error_code ec;
    const fs::path unpack = fs::path(cacheDir) / "zip";
    // placeFiles moves everything it finds under unpack, so leftovers of an earlier attempt would
    // be installed with the new files.
    FileDoor::removeTree(unpack);
    ec.clear();
    if (!FileDoor::makeFolders(unpack)) return false;
    bool ok = archiveWithinLimits(archivePath) && unzipFile(archivePath, unpack.string());
    if (ok && !fs::is_regular_file(fs::symlink_status(unpack / "vorka", ec))) {
        logPrintf("ERROR: Update: The archive holds no program file \"vorka\"\n");
        ok = false;
    }
    if (ok) {
        // The file is made executable before it is moved, so the new program is not in place
        // without that permission. The replaced files stay under old for a rollback, and the next
        // start deletes them.
        ok = FileDoor::allowExecute((unpack / "vorka").string()) &&
             placeFiles(unpack, fs::path(exeDir), fs::path(cacheDir) / "old");
    }
    FileDoor::removeTree(unpack);
    return ok;
}

bool appUpdate(bool manual) {
    // Tests and sets in one step, so of two callers only one goes on. Clear is created after this
    // return, so the refused caller does not reset the flag of the run in progress.
    if (updateExchange.updateRunning.exchange(true)) return false;
    struct Clear {
        ~Clear() { updateExchange.updateRunning.store(false); }
    } clear;

    const std::string cacheDir = baseDir + "/.cache";
    std::string archive;
    if (!appUpdateCheck(&archive, cacheDir, manual)) return false;
    if (!installUpdateArchive(archive, cacheDir)) {
        postToMainThread(updateUnpackFailed, nullptr);
        return false;
    }
    FileDoor::remove(archive);

    updateExchange.restartAcknowledged.store(false);
    // Must be true before the notice is posted: set later, it could overwrite a quick
    // acknowledgement, and the wait would last until the timeout.
    updateExchange.awaitingAck.store(true);
    postToMainThread(updateRestartNotice, nullptr);
    const bool answered = waitWhile([] { return updateExchange.awaitingAck.load(); }, kAnswerTimeout);
    int expected = NoRestart;
    if (!answered || !updateExchange.restartAcknowledged.load() ||
        !restartState.compare_exchange_strong(expected, RestartWanted)) {
        // The new files are in place; the next start runs them.
        logPrintf("WARNING: Update: Restart skipped, the notice was not acknowledged\n");
        return false;
    }
    // The run ends as any other, saving first; the new program starts after.
    logPrintf("INFO: Update: Restart after the shutdown\n");
    // Only asks for the close. This thread must return and not wait for the shutdown, which joins
    // it in stopSelfUpdate.
    postToMainThread(updateCloseMainWindow, nullptr);
    return true;
}

// Also takes back a RestartWanted already set: appShutdown handles pending signals once more just
// before restartAfterShutdown.
void cancelRestart() { restartState.store(RestartCancelled); }

void restartAfterShutdown() {
    if (restartState.load() != RestartWanted) return;
    const std::string exe = exeDir + "/vorka";
    logPrintf("INFO: Update: Executable path: %s\n", exe.c_str());
    // The reason logged when the path is not absolute and execv is not tried.
    int error = ENOENT;
    if (!exe.empty() && exe[0] == '/') {
        // With "--updating" the new process tries for the instance lock up to 500 times, 20 ms
        // apart, so about 10 s.
        char* const argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--updating"), nullptr};
        execv(exe.c_str(), argv);
        // execv returns only when it failed; errno is saved before logging can change it.
        error = errno;
    }
    logPrintf("ERROR: Update: Restart failed: %s: %s\n", exe.c_str(), std::strerror(error));
}

void startSelfUpdate(bool manual) {
    try {
        updater.start([manual] {
            // Exceptions of the run end here, since none may leave the thread's function; the
            // outer handler is for a thread that cannot be started.
            try {
                const settingsdoor::Tick settingsTick;  // the settings of this check
                appUpdate(manual);
            } catch (const std::exception& ex) {
                logPrintf("ERROR: Update: %s\n", ex.what());
            }
        });
    } catch (const std::exception& ex) {
        logPrintf("ERROR: Update: Thread: %s\n", ex.what());
    }
}

// Call it once the GUI has closed: waitWhile sees that within about 100 ms, while an open question
// could otherwise hold the join for up to 30 minutes.
void stopSelfUpdate() { updater.join(); }
