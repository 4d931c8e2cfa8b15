/*
 * Holds the process-wide ODBC environment and turns a failed call's diagnostics into a DbError.
 * The environment is allocated once and set to ODBC 3 behaviour. Its Handle frees it when static
 * objects are destroyed. MakeError reads each diagnostic record of a handle in turn, keeps the
 * first record's SQLSTATE and native number, and joins all the messages with newlines.
 */
#include "platform/odbc/odbc_handle.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace platform::odbc::detail {

namespace {

class ProcessEnvironment {
public:
    ProcessEnvironment() {
        SQLHANDLE env = SQL_NULL_HANDLE;
        // If allocation fails, handle_ stays null, and every later Environment call throws instead
        // of trying again.
        if (Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
            // The version is passed in the pointer argument itself, hence the integer-to-pointer
            // casts.
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
            handle_ = Handle(SQL_HANDLE_ENV, env);
        }
    }
    SQLHENV Get() const { return static_cast<SQLHENV>(handle_.Get()); }

private:
    Handle handle_;
};

}  // namespace

SQLHENV Environment() {
    // A function-local static is built once, on the first call.
    static ProcessEnvironment env;
    if (env.Get() == SQL_NULL_HANDLE) {
        throw DbError(SQL_ERROR, "HY001", 0,
                      "The ODBC driver manager could not allocate an environment", true);
    }
    return env.Get();
}

DbError MakeError(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, bool duringConnect,
                  bool sqliteNative, std::string_view fallbackText) {
    std::string firstState;
    long firstNative = 0;
    std::string text;
    if (handle != SQL_NULL_HANDLE) {
        // Records are numbered from 1. The loop ends at the first record that cannot be read,
        // because SQL_NO_DATA is not Ok.
        for (SQLSMALLINT rec = 1;; ++rec) {
            SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            // First ask for the message's length, then read it whole.
            SQLRETURN r = SQLGetDiagRec(type, handle, rec, state, &native, nullptr, 0, &length);
            if (!Ok(r)) break;
            // The extra byte holds the terminating NUL the driver writes.
            std::string message(static_cast<size_t>(length) + 1, '\0');
            r = SQLGetDiagRec(type, handle, rec, state, &native,
                              reinterpret_cast<SQLCHAR*>(message.data()),
                              static_cast<SQLSMALLINT>(message.size()), &length);
            if (!Ok(r)) break;
            // The clamp keeps the text within the buffer, minus its NUL, when the reported length
            // exceeds the buffer.
            message.resize(std::min<size_t>(static_cast<size_t>(length), message.size() - 1));
            if (rec == 1) {
                firstState = reinterpret_cast<const char*>(state);
                firstNative = static_cast<long>(native);
            }
            if (!text.empty()) text += '\n';
            text += message;
        }
    }
    // With no readable records, the SQLSTATE stays "" and the native number 0, and the caller's
    // text describes the failure.
    if (text.empty()) text = std::string(fallbackText);
    return DbError(static_cast<int>(rc), std::move(firstState), firstNative, std::move(text),
                   duringConnect, sqliteNative);
}

}  // namespace platform::odbc::detail
