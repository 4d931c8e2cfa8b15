// The library's per-process state: the list of temporary files it created.
#pragma once

#include <list>
#include <mutex>
#include <string>

namespace brand {

class CBrandApp {
public:
    // The one object of this process; lives from load to unload of brand.so.
    static CBrandApp& Instance();

    CBrandApp() = default;
    ~CBrandApp();
    CBrandApp(const CBrandApp&) = delete;
    CBrandApp& operator=(const CBrandApp&) = delete;

    // Writes resource (id, type) to a new file in the temporary folder and returns its
    // path, which stays valid until unload; "" when the file cannot be made.
    const char* WriteResourceToTempFile(int id, const char* type);

    // Deletes every remembered file, last first; a file that is already gone (or cannot
    // be removed) does not stop the others. Runs at unload.
    void ExitInstance();

private:
    std::mutex mutex_;
    std::list<std::string> tempFiles_;  // std::list: returned c_str() pointers stay put
};

// $TMPDIR when set to an absolute folder, else /tmp.
std::string TempFolder();

}  // namespace brand
