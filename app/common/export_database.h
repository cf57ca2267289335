// The companion's SQLite database as the export writes it: open, "BEGIN;",
// one prepared INSERT into table LF whose five values are bound as
// parameters for every row (so no file name can change what the statement
// does), "COMMIT;", close. The database and its table belong to the
// companion; the export only adds rows.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

// The open connection between OpenExportDatabase and CloseExportDatabase,
// null otherwise.
extern sqlite3* ExportDb;

struct ExportRow {
    int32_t type = 0;       // the request number
    int64_t addTime = 0;    // last-write FILETIME
    int64_t fileSize = 0;
    std::string fileName;   // ANSI bytes, stored as text as they are
    std::string filePath;
};

// sqlite3_open of a UTF-8 path. False when it gives no connection (the
// folder is missing, the file is not a database it can open...).
bool OpenExportDatabase(const std::string& utf8Path);
// "BEGIN;", "COMMIT;" and "ROLLBACK;" on ExportDb.
bool BeginExportTransaction();
bool CommitExportTransaction();
void RollBackExportTransaction();
// Prepares the row insert. False when no row can be inserted (no table LF,
// or one without those columns); every InsertExportRow then fails.
bool PrepareExportInsert();
// One row; true when the insert succeeded.
bool InsertExportRow(const ExportRow& row);
// Finalizes the insert, closes the connection, ExportDb = null.
void CloseExportDatabase();
