/*
 * Wraps SQLite connections, prepared statements and transactions so that each handle has one owner
 * and every failing call raises MySqliteException. Database::Open makes the handle, and Prepare
 * hands out Statements that carry the file path, so Check and Fail can build messages through
 * Raise and ErrorText. Transaction runs BEGIN, COMMIT and ROLLBACK through Database::Exec, and
 * reads InTransaction to decide whether a rollback is due. A move leaves its source null, and a
 * null handle is what makes Close and the destructors do nothing.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <climits>

#include "frame/error_report.h"
#include "frame/format.h"

namespace my::Sqlite {

namespace {

const char* Meaning(int code) {
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ (266) masks to
    // SQLITE_IOERR (10).
    switch (code & 0xFF) {
        case SQLITE_BUSY:
            return "база занята другим процессом";
        case SQLITE_LOCKED:
            return "таблица заблокирована";
        case SQLITE_CORRUPT:
            return "файл повреждён";
        case SQLITE_NOTADB:
            return "файл не является базой данных";
        case SQLITE_FULL:
            return "нет места на диске или база достигла предельного размера";
        case SQLITE_READONLY:
            return "база доступна только для чтения";
        case SQLITE_CANTOPEN:
            return "файл не удаётся открыть";
        case SQLITE_IOERR:
            return "ошибка ввода-вывода";
        case SQLITE_PERM:
            return "нет прав доступа";
        case SQLITE_NOMEM:
            return "не хватает памяти";
        default:
            return "ошибка SQLite";
    }
}

// A file name as the path of a "file:" URI: the characters that end or escape a path there are
// written as %XX.
std::string UriPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        // Only these three characters are escaped, e.g. "a#b.db" becomes "a%23b.db"; all other
        // characters pass as they are.
        if (c == '%' || c == '?' || c == '#')
            out += Format("%%%02X", static_cast<unsigned>(c));
        else
            out += static_cast<char>(c);
    }
    return out;
}

// When SQLite has no message of its own, the library's generic text for the code is used.
[[noreturn]] void Raise(FileLine where, const std::string& path, int code, const char* text) {
    ::Raise<MySqliteException>(std::move(where), code,
                               ErrorText(path, code, text ? text : sqlite3_errstr(code)));
}

}  // namespace

std::string ErrorText(const std::string& path, int code, const std::string& sqliteText) {
    return Format("Ошибка базы данных %s: %s (%s)", path.c_str(), Meaning(code),
                  sqliteText.c_str());
}

// Database

Database Database::Open(const std::string& path, bool create, Access access) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    std::string name = path;
    // Any read-only access replaces the flags entirely, so `create` takes effect only with
    // ReadWrite.
    if (access != Access::ReadWrite) flags = SQLITE_OPEN_READONLY;
    if (access == Access::Unchanging) {
        flags |= SQLITE_OPEN_URI;
        // immutable=1 can only be given through a URI, which is why the path is escaped.
        name = "file:" + UriPath(path) + "?immutable=1";
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle, which must be closed. Its text and code are
        // copied first, because sqlite3_close frees the handle's message.
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        Raise(MY_HERE, path, code, text.c_str());
    }
    // Extended codes let MySqliteException::Code() tell kinds of, for example, I/O errors apart.
    sqlite3_extended_result_codes(db, 1);
    Database out;
    out.db_ = db;
    out.path_ = path;
    return out;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Database& Database::operator=(Database&& other) noexcept {
    // The guard keeps a self-move from closing the handle it is meant to keep; otherwise the old
    // handle is closed before the new one is taken.
    if (this != &other) {
        Close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

Database::~Database() {
    Close();
}

void Database::Close() {
    // sqlite3_close_v2 defers the close until the last statement is finalised; it does not
    // fail for a valid handle.
    if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

bool Database::InTransaction() const {
    // Autocommit is off only between BEGIN and its COMMIT or ROLLBACK. A closed database counts as
    // outside a transaction.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool Database::IsReadOnly() const {
    // sqlite3_db_readonly returns -1 for an unknown schema name and 0 for a writable one, so only
    // 1 counts as read-only.
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

void Database::SetBusyTimeout(int ms) {
    const int rc = sqlite3_busy_timeout(db_, ms);
    if (rc != SQLITE_OK) Fail(MY_HERE, rc);
}

void Database::Fail(FileLine where, int code) const {
    // The connection's extended code and message describe the failure more fully than rc. rc is
    // used only when there is no connection.
    Raise(std::move(where), path_, db_ ? sqlite3_extended_errcode(db_) : code,
          db_ ? sqlite3_errmsg(db_) : nullptr);
}

void Database::Exec(const char* sql) {
    MY_CHECK(db_);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        const std::string text = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        Raise(MY_HERE, path_, sqlite3_extended_errcode(db_), text.c_str());
    }
}

Statement Database::Prepare(const char* sql) {
    MY_CHECK(db_);
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 means the SQL is read up to its terminating NUL.
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(MY_HERE, rc);
    return Statement(stmt, path_);
}

int64_t Database::QueryInt(const char* sql) {
    Statement s = Prepare(sql);
    // No row gives 0.
    return s.Step() ? s.Int(0) : 0;
}

std::string Database::QueryText(const char* sql) {
    Statement s = Prepare(sql);
    // No row gives an empty string.
    return s.Step() ? s.Text(0) : std::string();
}

// Statement

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), path_(std::move(other.path_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // sqlite3_finalize does nothing on null, so a default-made Statement can be assigned to.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::Check(int rc, int32_t line) const {
    // ROW and DONE are normal outcomes of a step, not failures.
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    sqlite3* db = sqlite3_db_handle(stmt_);
    Raise(MakeFileLine(line, __FILE__), path_, db ? sqlite3_extended_errcode(db) : rc,
          db ? sqlite3_errmsg(db) : nullptr);
}

Statement& Statement::Bind(int index, int64_t value) {
    // The call's line is passed as a plain number, so a FileLine is built only when Check actually
    // raises.
    Check(sqlite3_bind_int64(stmt_, index, value), __LINE__);
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    Check(sqlite3_bind_double(stmt_, index, value), __LINE__);
    return *this;
}

Statement& Statement::Bind(int index, const std::string& value) {
    // SQLite takes the length as an int. SQLITE_TRANSIENT makes it copy the bytes, so `value` may
    // go away after the call.
    MY_CHECK(value.size() < static_cast<size_t>(INT_MAX));
    Check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT),
          __LINE__);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    MY_CHECK(size < static_cast<size_t>(INT_MAX));
    Check(sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT),
          __LINE__);
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(sqlite3_bind_null(stmt_, index), __LINE__);
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement must be usable again after a failure (a busy database, a full disk).
    sqlite3_reset(stmt_);
    Check(rc, __LINE__);
    return false;
}

void Statement::Run() {
    // Any rows are stepped over and dropped.
    while (Step()) {
    }
    // Reset also clears the bindings, so every parameter must be bound again before the next Run.
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    // Cleared parameters are NULL at the next step.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

int64_t Statement::Int(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

double Statement::Real(int col) const {
    return sqlite3_column_double(stmt_, col);
}

std::string Statement::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    // The text is fetched before its length, the order SQLite asks for, so the length counts the
    // UTF-8 bytes. Embedded NULs are kept, and a NULL column gives an empty string.
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

const uint8_t* Statement::Blob(int col, size_t& size) const {
    // A NULL column or a zero-length blob gives a null pointer with size 0.
    const void* p = sqlite3_column_blob(stmt_, col);
    size = static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
    return static_cast<const uint8_t*>(p);
}

// Transaction

Transaction::Transaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at the
    // first write.
    db_.Exec("BEGIN IMMEDIATE");
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    // This is set only after COMMIT succeeds. If COMMIT raises, the destructor rolls back,
    // provided the transaction is still open.
    done_ = true;
}

Transaction::~Transaction() {
    // A failed statement or commit may have rolled the transaction back already.
    if (done_ || !db_.InTransaction()) return;
    // A raise from a destructor during unwinding would end the program, so a failed rollback is
    // reported instead.
    try {
        db_.Exec("ROLLBACK");
    } catch (...) {
        ReportCurrentException(MY_HERE, false);
    }
}

}  // namespace my::Sqlite
