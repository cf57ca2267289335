#include "app/common/export_database.h"

#include <sqlite3.h>

sqlite3* ExportDb = nullptr;

namespace {

sqlite3_stmt* insertStatement = nullptr;

constexpr char kInsertRow[] = "INSERT INTO LF (Type, AddTime, FileSize, FileName, FilePath) VALUES (?1, ?2, ?3, ?4, ?5);";

bool Exec(const char* sql) { return ExportDb && sqlite3_exec(ExportDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

bool OpenExportDatabase(const std::string& utf8Path) {
    CloseExportDatabase();
    if (utf8Path.empty()) return false;
    sqlite3* db = nullptr;
    // sqlite3_open hands back a connection even when it fails, for its
    // message; there is nobody to show it to, so it is closed at once.
    if (sqlite3_open(utf8Path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    ExportDb = db;
    return true;
}

bool BeginExportTransaction() { return Exec("BEGIN;"); }
bool CommitExportTransaction() { return Exec("COMMIT;"); }
void RollBackExportTransaction() { Exec("ROLLBACK;"); }

bool PrepareExportInsert() {
    if (!ExportDb) return false;
    if (insertStatement) return true;
    return sqlite3_prepare_v2(ExportDb, kInsertRow, -1, &insertStatement, nullptr) == SQLITE_OK && insertStatement;
}

bool InsertExportRow(const ExportRow& row) {
    if (!insertStatement) return false;
    sqlite3_stmt* s = insertStatement;
    // std::string::data() is never null, so an empty text is bound as ''
    // (a null pointer would bind NULL).
    const bool bound = sqlite3_bind_int(s, 1, row.type) == SQLITE_OK &&
                       sqlite3_bind_int64(s, 2, row.addTime) == SQLITE_OK &&
                       sqlite3_bind_int64(s, 3, row.fileSize) == SQLITE_OK &&
                       sqlite3_bind_text(s, 4, row.fileName.data(), static_cast<int>(row.fileName.size()),
                                         SQLITE_TRANSIENT) == SQLITE_OK &&
                       sqlite3_bind_text(s, 5, row.filePath.data(), static_cast<int>(row.filePath.size()),
                                         SQLITE_TRANSIENT) == SQLITE_OK;
    const bool inserted = bound && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return inserted;
}

void CloseExportDatabase() {
    if (insertStatement) {
        sqlite3_finalize(insertStatement);
        insertStatement = nullptr;
    }
    if (ExportDb) {
        sqlite3_close(ExportDb);
        ExportDb = nullptr;
    }
}
