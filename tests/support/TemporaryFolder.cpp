/*
 * Creates a uniquely named folder under the system temporary folder with mkdtemp and removes it,
 * with everything in it, on destruction. A failed creation leaves the path empty, and the
 * destructor then removes nothing.
 */
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace orvanth::test
{
TemporaryFolder::TemporaryFolder (const std::string& prefix)
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path (error);
    if (error)
        base = "/tmp";

    auto pattern = (base / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back (0);
    // mkdtemp rewrites the trailing X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    if (::mkdtemp (buffer.data()) != nullptr)
        folder = buffer.data();
}

TemporaryFolder::~TemporaryFolder()
{
    if (! folder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
}

std::filesystem::path TemporaryFolder::writeFile (const std::string& name, const std::string& content,
                                                  bool executable) const
{
    const auto target = folder / name;
    std::error_code ignored;
    std::filesystem::create_directories (target.parent_path(), ignored);
    {
        std::ofstream out (target, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // Execute bits are added to the file's existing permissions, not set in their place.
    if (executable)
        std::filesystem::permissions (target,
                                      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec
                                          | std::filesystem::perms::others_exec,
                                      std::filesystem::perm_options::add, ignored);
    return target;
}
} // namespace orvanth::test
