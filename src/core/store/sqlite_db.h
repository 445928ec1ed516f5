#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "frame/my_exception.h"

struct sqlite3;
struct sqlite3_stmt;

// A small owner layer over SQLite's C API: a move-only connection, move-only prepared
// statements and one transaction guard. Every failure of SQLite is raised as
// MySqliteException with a Russian message that names the database file.
namespace my::Sqlite {

class MySqliteException : public MyException {
public:
    MySqliteException(FileLine where, int code, std::string msg)
        : MyException(std::move(where), std::move(msg)), code_(code) {}
    std::string GetClassName() const override { return "MySqliteException"; }
    int Code() const { return code_; }  // SQLite's extended result code
    int PrimaryCode() const { return code_ & 0xFF; }

private:
    int code_;
};

// "Ошибка базы данных <file>: <what the code means> (<SQLite's own text>)".
std::string ErrorText(const std::string& path, int code, const std::string& sqliteText);

class Statement;

class Database {
public:
    // ReadWrite: SQLite falls back to reading only when the file cannot be written. ReadOnly:
    // never writes. Unchanging: reading only, and nothing else changes the file while it is
    // open, so SQLite needs no files beside it (a store in a folder that cannot be written).
    enum class Access { ReadWrite, ReadOnly, Unchanging };

    Database() = default;
    // Opens path (created when `create` and missing, with ReadWrite only); IsReadOnly() tells
    // whether it can be written.
    static Database Open(const std::string& path, bool create, Access access = Access::ReadWrite);
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }
    bool IsReadOnly() const;
    bool InTransaction() const;
    void SetBusyTimeout(int ms);

    // Runs one or more statements that return nothing of interest.
    void Exec(const char* sql);
    Statement Prepare(const char* sql);
    // The first column of the first row of a one-row query (a pragma, a count).
    int64_t QueryInt(const char* sql);
    std::string QueryText(const char* sql);

    void Close();

    // Raises the connection's last error as code.
    [[noreturn]] void Fail(FileLine where, int code) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1, as in SQL's "?1".
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, double value);
    Statement& Bind(int index, const std::string& value);
    Statement& BindBlob(int index, const void* data, size_t size);
    Statement& BindNull(int index);

    // true: a row is ready; false: done. Raises on failure.
    bool Step();
    // Steps a statement that returns no rows to its end, then resets it for the next use.
    void Run();
    // Ready for the next use: reset, bindings cleared.
    void Reset();

    // Columns count from 0.
    bool IsNull(int col) const;
    int64_t Int(int col) const;
    double Real(int col) const;
    std::string Text(int col) const;
    // The bytes of a blob column; valid until the next Step or Reset.
    const uint8_t* Blob(int col, size_t& size) const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, std::string path) : stmt_(stmt), path_(std::move(path)) {}
    // The place of a failure is made only when there is one: binds and steps run per record.
    void Check(int rc, int32_t line) const;

    sqlite3_stmt* stmt_ = nullptr;
    std::string path_;  // of the database, for the messages
};

// BEGIN IMMEDIATE at construction, COMMIT in Commit(); rolled back when it goes out of scope
// uncommitted (a failure in between leaves the last committed state).
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace my::Sqlite
