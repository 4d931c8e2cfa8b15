#pragma once
// Internal: ODBC handles as RAII objects and the translation of diagnostics into DbError.
// Not part of the wrapper's public interface.

#include <sql.h>
#include <sqlext.h>

#include <string_view>
#include <utility>

#include "platform/odbc/db_error.h"

namespace platform::odbc::detail {

class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(Handle&& o) noexcept : type_(o.type_), handle_(std::exchange(o.handle_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            Reset();
            type_ = o.type_;
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void Reset() noexcept {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
        handle_ = SQL_NULL_HANDLE;
    }
    SQLHANDLE Get() const noexcept { return handle_; }
    SQLSMALLINT Type() const noexcept { return type_; }
    explicit operator bool() const noexcept { return handle_ != SQL_NULL_HANDLE; }

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// The process's one ODBC environment (ODBC 3 behaviour), created on first use.
SQLHENV Environment();

// Builds the exception for a failed call from the handle's diagnostic records.
DbError MakeError(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, bool duringConnect,
                  bool sqliteNative, std::string_view fallbackText);

inline bool Ok(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

}  // namespace platform::odbc::detail
