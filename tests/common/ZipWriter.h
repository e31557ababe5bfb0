/*
 * Builds an archive with minizip, one deflated entry after another, and reports a single result
 * for the whole run.
 */
#pragma once
// Writes small zip archives for the update tests, as a Unix system makes
// them, so entry modes travel.
#include <minizip/zip.h>

#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;
    std::string data;
    unsigned mode = 0644;
};

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        // The Unix mode belongs in the upper 16 bits; 0100000 marks a regular file, so 0644 is
        // stored as 0100644.
        info.external_fa = static_cast<uLong>(e.mode | 0100000u) << 16;
        // After one failure `ok` short-circuits the remaining entries.
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, (3 << 8) | 20, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
        zipCloseFileInZip(zip);
    }
    // zipClose stands first so that it runs even when an entry failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace testsupport
