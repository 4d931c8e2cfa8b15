#pragma once
// The ODBC wrapper every component uses for the system database and other data sources.

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "platform/odbc/language_file.h"
#include "platform/odbc/param.h"
#include "platform/odbc/result_set.h"
#include "platform/odbc/row.h"
