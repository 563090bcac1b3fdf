#pragma once
#include <archive_entry.h>

#include <string>
#include <vector>

namespace kelmor::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned type = AE_IFREG;
    std::string link_target = "";
    unsigned permissions = 0644;
};

// A ZIP archive written by libarchive's writer, entries in the given order.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace kelmor::testing
