#pragma once

#include <filesystem>
#include <string>

namespace orvanth::test
{
// A fresh folder under the system's temporary folder, deleted with everything in it when this
// object goes.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const std::string& prefix = "orvanth-test");
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/ (const std::string& name) const { return folder / name; }

    // Writes `content` to `name` inside the folder (sub-folders are created); returns its path.
    std::filesystem::path writeFile (const std::string& name, const std::string& content,
                                     bool executable = false) const;

private:
    std::filesystem::path folder;
};
} // namespace orvanth::test
