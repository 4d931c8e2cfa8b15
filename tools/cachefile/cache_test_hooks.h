#pragma once

#include <functional>
#include <string>

// Seams for the suites of the cache module: what a crash, a full folder or a failing disk
// would do cannot be produced on demand otherwise. Programs never set them.
namespace cachefile::test_hooks {

// Called when a rewrite has put the complete new content into its temporary file and is
// about to rename it over the cache file.
void SetBeforeReplace(std::function<void(const std::string& tempPath)> hook);

// Makes the folder of the cache file count as one that takes no new file (one the user may
// not write to), where a rewrite can only write the file in place.
void SetFolderTakesNoNewFile(bool noNewFile);

// Makes the creation of the temporary file beside the cache file fail with this error
// (ENOSPC: a file system without a free inode; EMFILE: no descriptor left); 0 lets it be.
void SetTempFileError(int error);

// Makes the sync that puts an appended line on the disk fail, as a failing disk would.
void SetSyncFails(bool fails);

}  // namespace cachefile::test_hooks
