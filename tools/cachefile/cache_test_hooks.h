#pragma once

#include <functional>
#include <string>

// Seams for the suites of the cache module: what a crash or a full folder would do cannot be
// produced on demand otherwise. Programs never set them.
namespace cachefile::test_hooks {

// Called when a rewrite has put the complete new content into its temporary file and is
// about to rename it over the cache file.
void SetBeforeReplace(std::function<void(const std::string& tempPath)> hook);

// Makes the creation of the temporary file fail, as in a folder the user may not write to.
void SetRefuseTempFile(bool refuse);

}  // namespace cachefile::test_hooks
