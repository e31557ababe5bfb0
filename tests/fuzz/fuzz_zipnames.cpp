// Archive extraction with arbitrary entry names (and arbitrary archive bytes):
// nothing may land outside the target folder. The first byte chooses between
// an archive built from the names (one per line) and the bytes as they are.
#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/Files.h"
#include "core/Util.h"

namespace fs = std::filesystem;

namespace {

// Writes one entry holding the single byte "x" for each line of names, eight at most, so "a\nb"
// gives the entries a and b. A name refused by the library is skipped; false means that the
// archive could not be opened or finished.
bool buildArchive(const std::string& path, std::string_view names) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    for (int n = 0; n < 8 && !names.empty(); ++n) {
        const size_t cut = names.find('\n');
        const std::string name(names.substr(0, cut));
        // On the last line cut is npos, and npos + 1 would wrap to 0 and bring the same name back,
        // so an empty view ends the loop instead.
        names = cut == std::string_view::npos ? std::string_view() : names.substr(cut + 1);
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) != ZIP_OK)
            continue;
        zipWriteInFileInZip(zip, "x", 1);
        zipCloseFileInZip(zip);
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    if (size == 0) return 0;
    const std::string& scratch = fuzzsupport::scratchFolder();
    std::error_code ec;
    const std::string root = scratch + "/run";
    const std::string target = root + "/a/target";
    // Leftovers of the previous input would be blamed on this one, so the tree is built anew for
    // each run.
    fs::remove_all(root, ec);
    fs::create_directories(target, ec);
    const std::string archive = scratch + "/in.zip";
    removePath(archive);

    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        if (!rest.empty()) Util::writeFile(archive, rest.data(), rest.size());
    } else if (!buildArchive(archive, rest)) {
        return 0;
    }
    unzipFile(archive, target);

    // The walk starts two levels above the target, which makes an entry such as "../x" or
    // "../../x" visible.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        if (p == root + "/a" || p == target) continue;
        // The slash is part of the prefix, so a sibling like "target2" counts as outside.
        if (p.compare(0, target.size() + 1, target + "/") != 0) std::abort();
        if (it->is_symlink()) std::abort();
    }
    return 0;
}
