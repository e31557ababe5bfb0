#pragma once
// Self-update: looks up the release feed, asks, downloads and checks the
// signed release archive, installs it over the program's folder (replaced
// files kept in "<base>/.cache/old") and restarts with "--updating".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Version.h"

// The feed's archive asset is the first whose name contains this.
inline constexpr const char* kReleaseAssetTag = "linux-x86_64.zip";
// The file at the top of a release archive that names its version ("v2.3.5.0");
// the archive's signature covers it.
inline constexpr const char* kReleaseVersionFile = "VERSION";
inline constexpr size_t kMaxFeedBytes = 1u << 20;
inline constexpr size_t kMaxArchiveBytes = 256u << 20;
inline constexpr uint64_t kMaxUnpackedBytes = 1ull << 30;

// One whole run on the calling (worker) thread; true when the player
// acknowledged the restart notice: the main window is then asked to close,
// and the new program starts after the shutdown (restartAfterShutdown).
bool appUpdate(bool manual);
// A signal ends the run: no restart follows it, acknowledged or not.
void cancelRestart();
// At the very end of the shutdown (configuration saved, threads joined):
// replaces the process with the new program when a restart is pending and
// was not cancelled; logs and returns when the program cannot be started.
void restartAfterShutdown();
// Feed, version comparison, question, download and signature check. True
// with *archivePath set when a newer, correctly signed archive was saved.
bool appUpdateCheck(std::string* archivePath, const std::string& cacheDir, bool manual);
// Unpacks the archive and moves its files into the executable's folder; on
// any failure the folder is left as it was.
bool installUpdateArchive(const std::string& archivePath, const std::string& cacheDir);
// Hands the feed's release page to the system's opener when it is an https
// address; otherwise logs and returns false.
bool openReleasePage(const std::string& url);
// Starts appUpdate on the updater's thread; nothing while a run is going.
void startSelfUpdate(bool manual);
// Waits for the started run to end. Its downloads and waits end once
// appState.running is false and the GUI has closed.
void stopSelfUpdate();

// A release version: "v" and one to four numbers (missing ones are 0),
// compared number by number.
using ReleaseVersion = std::array<uint32_t, 4>;
// False unless text is exactly "v" and one to four dot-separated numbers of
// at most nine digits each.
bool parseReleaseVersion(std::string_view text, ReleaseVersion& version);
std::string versionText(const ReleaseVersion& version);
// Empty when the archive's own version file names exactly the feed's tag
// and that version is newer than current; otherwise why the release is
// refused.
std::string releaseVersionRefusal(const std::string& archivePath, const std::string& tag, const ReleaseVersion& current);
// Ed25519 detached signature of data under the hex public key.
bool verifyReleaseSignature(std::string_view data, std::string_view signature, const std::string& publicKeyHex);
