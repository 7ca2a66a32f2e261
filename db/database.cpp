// Connection and query objects over the run-time loaded MySQL client: text
// protocol, parameters sent as escaped literals, whole results fetched at once.
#include "db/database.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>

#include "db/data_error.h"
#include "db/mysql_client.h"
#include "db/sql_params.h"
#include "platform/same_name.h"
#include "platform/tcp_keepalive.h"
#include "support/metrics.h"
#include "support/parse_int.h"

namespace {

// Bounded so that a vanished server ends a statement with an error instead
// of holding the service thread forever; generous for a slow, busy server.

// The client library hands every value over as text, and an integer field of
// the inventory may hold text an operator typed. One that is no integer fails
// the step with the same words as the monitor's own conversion, because the
// poll's log line shows the message and operators should see one wording.
int32_t TextToInteger(const std::string& text) {
  if (const auto value = ParseInt32(text)) return *value;
  throw DbError("'" + text + "' is not a valid integer value");
}

// Error numbers after which the session is over: the client lost the link
// (server gone, lost during the statement, read timeout, a stream it can no
// longer follow) or the server ended the session itself, or a cluster node
// that lost its quorum, which fails every statement of its open sessions while
// a new connection may reach a working node. Anything else is the server
// refusing one statement on a session that still works.
bool ConnectionLost(unsigned error) {
  switch (error) {
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST, also the read and write timeouts
    case 2027:  // CR_MALFORMED_PACKET
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 1047:  // ER_UNKNOWN_COM_ERROR, a cluster node without quorum
    case 1053:  // ER_SERVER_SHUTDOWN
    case 1927:  // ER_CONNECTION_KILLED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
      return true;
    default:
      return false;
  }
}

constexpr unsigned kUnknownSystemVariable = 1193;  // ER_UNKNOWN_SYSTEM_VARIABLE

// A connection is opened afresh this long before the server would end it for
// being idle, so that the server's close never meets a statement on its way.
constexpr unsigned kIdleMargin = 2;

}  // namespace

// ---------------------------------------------------------------- connection

struct DbConnection::Impl {
  const db::MysqlClient* client = nullptr;
  db::MYSQL* handle = nullptr;
  std::set<DbQuery::Impl*> queries;
  bool inTransaction = false;
  std::chrono::steady_clock::time_point lastUse;

  // A new session with the connection's settings; throws DbError.
  db::MYSQL* Open(const DbConnection& settings);
  // The session limits of the settings on a fresh session; throws DbError.
  void SetSessionLimits(db::MYSQL* session, const DbConnection& settings) const;

  const db::MysqlClient& Api() const { return *client; }
  std::string LastError() const {
    const char* text = client->error(handle);
    return text != nullptr && *text != '\0' ? text : "unknown database error";
  }
  DbError StatementError() const { return DbError(LastError(), client->errno_(handle)); }
};

struct DbQuery::Impl {
  DbConnection& connection;
  std::string sql;
  db::SqlTemplate parsed;
  std::vector<std::optional<std::string>> values;  // one per parsed.names

  bool active = false;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  size_t row = 0;
  bool eof = true;

  explicit Impl(DbConnection& c) : connection(c) {}

  void CloseResult() {
    active = false;
    columns.clear();
    rows.clear();
    row = 0;
    eof = true;
  }
  // The statement with every parameter replaced by its escaped literal.
  std::string Statement() const;
  // Runs the statement; returns the stored result or nullptr for none.
  db::MYSQL_RES* Execute();
  // Raises the client's error of the failed statement; a lost link also
  // closes the connection and every query bound to it.
  [[noreturn]] void ThrowStatementError();
  int ColumnIndex(const std::string& name) const;
  const std::optional<std::string>* Value(const std::string& name) const;
};

DbConnection::DbConnection() : impl_(std::make_unique<Impl>()) {}

DbConnection::~DbConnection() {
  try {
    SetConnected(false);
  } catch (...) {
  }
}

bool DbConnection::Connected() const { return impl_->handle != nullptr; }

void DbConnection::SetConnected(bool value) {
  Impl& d = *impl_;
  if (value == Connected()) return;
  if (!value) {
    for (DbQuery::Impl* query : d.queries) query->CloseResult();
    d.client->close(d.handle);
    d.handle = nullptr;
    return;
  }

  d.client = &db::LoadMysqlClient();
  d.handle = d.Open(*this);
  d.inTransaction = false;
  d.lastUse = std::chrono::steady_clock::now();
}

void DbConnection::SetInTransaction(bool value) { impl_->inTransaction = value; }

db::MYSQL* DbConnection::Impl::Open(const DbConnection& settings) {
  const db::MysqlClient& api = *client;
  db::AttachThreadToMysqlClient(api);
  db::MYSQL* session = api.init(nullptr);
  if (session == nullptr) throw DbError("MySQL client: out of memory");
  const unsigned connectTimeout = settings.ConnectTimeout, readTimeout = settings.ReadTimeout,
                 writeTimeout = settings.WriteTimeout;
  // TCP even for "localhost": the port is part of the address, and the
  // client's compiled-in socket path may belong to another server.
  const unsigned protocol = db::kProtocolTcp;
  api.options(session, db::kOptConnectTimeout, &connectTimeout);
  api.options(session, db::kOptReadTimeout, &readTimeout);
  api.options(session, db::kOptWriteTimeout, &writeTimeout);
  api.options(session, db::kOptProtocol, &protocol);

  const auto fail = [&](const std::string& text) {
    api.close(session);
    return DbError(text);
  };
  const auto errorOf = [&]() {
    const char* text = api.error(session);
    return std::string(text != nullptr && *text != '\0' ? text : "unknown database error");
  };
  const std::string& database = settings.Database;
  if (api.real_connect(session, settings.HostName.c_str(), settings.User.c_str(),
                       settings.Password.c_str(), database.empty() ? nullptr : database.c_str(),
                       static_cast<unsigned>(settings.Port), nullptr, 0) == nullptr)
    throw fail(errorOf());
  // mysql_set_character_set sends "SET NAMES" and also tells the client,
  // whose escaping must know the connection's character set.
  const char* current = api.character_set_name(session);
  const std::string& charset = settings.ClientCharset;
  if (!charset.empty() && (current == nullptr || charset != current) &&
      api.set_character_set(session, charset.c_str()) != 0)
    throw fail(errorOf());
  if (api.autocommit(session, 1) != 0) throw fail(errorOf());
  try {
    SetSessionLimits(session, settings);
  } catch (const DbError& e) {
    throw fail(e.what());
  }
  if (settings.KeepAliveSeconds > 0 && api.get_socket != nullptr) {
    // Best effort: the read timeout still bounds a wait on a silent peer.
    const std::string failed = platform::SetTcpKeepAlive(
        static_cast<std::uintptr_t>(api.get_socket(session)), settings.KeepAliveSeconds, 1);
    (void)failed;
  }
  return session;
}

void DbConnection::Impl::SetSessionLimits(db::MYSQL* session, const DbConnection& settings) const {
  const db::MysqlClient& api = *client;
  const auto run = [&](const std::string& statement) {
    if (api.real_query(session, statement.data(), statement.size()) == 0) return 0u;
    const unsigned error = api.errno_(session);
    const char* text = api.error(session);
    if (error == kUnknownSystemVariable) return error;
    throw DbError(statement + ": " + (text != nullptr ? text : "unknown database error"), error);
  };
  std::string limits;
  const auto add = [&limits](const char* name, unsigned seconds) {
    if (seconds == 0) return;
    limits += (limits.empty() ? "SET SESSION " : ", ") + std::string(name) + " = " +
              std::to_string(seconds);
  };
  add("innodb_lock_wait_timeout", settings.LockWaitSeconds);
  add("wait_timeout", settings.IdleSessionSeconds);
  if (!limits.empty()) run(limits);
  // A server without it (MySQL, older MariaDB) leaves the dead session's
  // locks to wait_timeout.
  if (settings.IdleTransactionSeconds > 0)
    run("SET SESSION idle_transaction_timeout = " +
        std::to_string(settings.IdleTransactionSeconds));
}

// --------------------------------------------------------------------- query

DbQuery::DbQuery(DbConnection& connection) : impl_(std::make_unique<Impl>(connection)) {
  connection.impl().queries.insert(impl_.get());
}

DbQuery::~DbQuery() { impl_->connection.impl().queries.erase(impl_.get()); }

void DbQuery::SetSQL(const std::string& text) {
  Close();
  impl_->sql = text;
  impl_->parsed = db::ParseSqlTemplate(text);
  impl_->values.assign(impl_->parsed.names.size(), std::nullopt);
}

const std::string& DbQuery::SQL() const { return impl_->sql; }

void DbQuery::SetParam(const std::string& name, const std::string& value) {
  const auto& names = impl_->parsed.names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (platform::SameName(names[i], name)) {
      impl_->values[i] = value;
      return;
    }
  }
  throw DbError("Parameter '" + name + "' not found");
}

std::string DbQuery::Impl::Statement() const {
  const db::MysqlClient& api = connection.impl().Api();
  db::MYSQL* handle = connection.impl().handle;
  std::vector<std::string> literals;
  literals.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) throw DbError("Parameter '" + parsed.names[i] + "' has no value");
    const std::string& value = *values[i];
    std::string literal(2 * value.size() + 3, '\0');
    unsigned long length =
        api.real_escape_string(handle, literal.data() + 1, value.data(), value.size());
    if (length == static_cast<unsigned long>(-1))
      throw DbError("Parameter '" + parsed.names[i] + "' cannot be escaped");
    literal[0] = '\'';
    literal[length + 1] = '\'';
    literal.resize(length + 2);
    literals.push_back(std::move(literal));
  }
  return db::FillSqlTemplate(parsed, literals);
}

void DbQuery::Impl::ThrowStatementError() {
  DbConnection::Impl& c = connection.impl();
  DbError error = c.StatementError();
  // The flag never probes the server, so a lost link is only seen here: closed
  // now, the caller's next "connected?" check makes a new connection instead
  // of failing on the dead one forever.
  if (ConnectionLost(c.Api().errno_(c.handle))) {
    connection.SetConnected(false);
    CountDbError(DbErrorKind::ConnectionLost);
  } else {
    CountDbError(IsDataError(error) ? DbErrorKind::Data : DbErrorKind::Statement);
  }
  throw error;
}

db::MYSQL_RES* DbQuery::Impl::Execute() {
  DbConnection::Impl& c = connection.impl();
  if (c.handle == nullptr) throw DbError("Not connected");
  const auto now = std::chrono::steady_clock::now();
  const unsigned idleLimit = connection.IdleSessionSeconds;
  if (idleLimit > kIdleMargin && !c.inTransaction &&
      now - c.lastUse >= std::chrono::seconds(idleLimit - kIdleMargin)) {
    // Between polls a session may rest longer than its wait_timeout; a new
    // one in its place costs a connect, not the poll's first statement.
    db::MYSQL* fresh = nullptr;
    try {
      fresh = c.Open(connection);
    } catch (const DbError&) {
      connection.SetConnected(false);
      CountDbError(DbErrorKind::ConnectionLost);
      throw;
    }
    c.Api().close(c.handle);
    c.handle = fresh;
  }
  const std::string statement = Statement();
  db::AttachThreadToMysqlClient(c.Api());
  const int failed = c.Api().real_query(c.handle, statement.data(), statement.size());
  c.lastUse = std::chrono::steady_clock::now();
  if (failed != 0) ThrowStatementError();
  db::MYSQL_RES* result = c.Api().store_result(c.handle);
  if (result == nullptr && c.Api().field_count(c.handle) != 0) ThrowStatementError();
  return result;
}

void DbQuery::Open() {
  Impl& d = *impl_;
  Close();
  db::MYSQL_RES* result = d.Execute();
  if (result == nullptr) throw DbError("Can not open a Resultset");
  const db::MysqlClient& api = d.connection.impl().Api();
  const unsigned count = api.num_fields(result);
  for (unsigned i = 0; i < count; ++i) {
    // Every client generation starts MYSQL_FIELD with the column name.
    const char* name = *static_cast<char**>(api.fetch_field_direct(result, i));
    d.columns.emplace_back(name != nullptr ? name : "");
  }
  while (char** row = api.fetch_row(result)) {
    const unsigned long* lengths = api.fetch_lengths(result);
    auto& stored = d.rows.emplace_back(count);
    for (unsigned i = 0; i < count; ++i)
      if (row[i] != nullptr) stored[i].emplace(row[i], lengths[i]);
  }
  api.free_result(result);
  d.active = true;
  d.eof = d.rows.empty();
}

void DbQuery::ExecSQL() {
  Close();
  if (db::MYSQL_RES* result = impl_->Execute()) impl_->connection.impl().Api().free_result(result);
}

void DbQuery::Close() { impl_->CloseResult(); }

bool DbQuery::Active() const { return impl_->active; }

int DbQuery::RecordCount() const { return static_cast<int>(impl_->rows.size()); }

std::vector<std::string> DbQuery::FieldNames() const { return impl_->columns; }

bool DbQuery::Eof() const { return impl_->eof; }

// Past the last row the query stays on it, so a field read after the loop
// ends still sees the last row instead of reading out of range.
void DbQuery::Next() {
  Impl& d = *impl_;
  if (d.row + 1 < d.rows.size())
    ++d.row;
  else
    d.eof = true;
}

int DbQuery::Impl::ColumnIndex(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (platform::SameName(columns[i], name)) return static_cast<int>(i);
  throw DbError("Field '" + name + "' not found");
}

const std::optional<std::string>* DbQuery::Impl::Value(const std::string& name) const {
  if (!active) throw DbError("Field '" + name + "' not found");
  const int index = ColumnIndex(name);
  if (rows.empty()) return nullptr;
  const auto& value = rows[row][static_cast<size_t>(index)];
  return value ? &value : nullptr;
}

std::string DbQuery::FieldAsString(const std::string& name) const {
  const auto* value = impl_->Value(name);
  return value != nullptr ? **value : std::string();
}

int32_t DbQuery::FieldAsInteger(const std::string& name) const {
  const auto* value = impl_->Value(name);
  return value != nullptr ? TextToInteger(**value) : 0;
}
