// Connection and query objects over the run-time loaded MySQL client: text
// protocol, parameters sent as escaped literals, whole results fetched at once.
#include "db/database.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "db/data_error.h"
#include "db/mysql_client.h"
#include "db/sql_params.h"
#include "platform/same_name.h"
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

}  // namespace

// ---------------------------------------------------------------- connection

struct DbConnection::Impl {
  const db::MysqlClient* client = nullptr;
  db::MYSQL* handle = nullptr;
  std::set<DbQuery::Impl*> queries;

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

  const db::MysqlClient& api = db::LoadMysqlClient();
  d.client = &api;
  db::AttachThreadToMysqlClient(api);
  db::MYSQL* handle = api.init(nullptr);
  if (handle == nullptr) throw DbError("MySQL client: out of memory");
  const unsigned connectTimeout = ConnectTimeout, readTimeout = ReadTimeout,
                 writeTimeout = WriteTimeout;
  // TCP even for "localhost": the port is part of the address, and the
  // client's compiled-in socket path may belong to another server.
  const unsigned protocol = db::kProtocolTcp;
  api.options(handle, db::kOptConnectTimeout, &connectTimeout);
  api.options(handle, db::kOptReadTimeout, &readTimeout);
  api.options(handle, db::kOptWriteTimeout, &writeTimeout);
  api.options(handle, db::kOptProtocol, &protocol);

  if (api.real_connect(handle, HostName.c_str(), User.c_str(), Password.c_str(),
                       Database.empty() ? nullptr : Database.c_str(), static_cast<unsigned>(Port),
                       nullptr, 0) == nullptr) {
    d.handle = handle;
    std::string error = d.LastError();
    api.close(handle);
    d.handle = nullptr;
    throw DbError(error);
  }
  d.handle = handle;
  try {
    // mysql_set_character_set sends "SET NAMES" and also tells the client,
    // whose escaping must know the connection's character set.
    const char* current = api.character_set_name(handle);
    if (!ClientCharset.empty() && (current == nullptr || ClientCharset != current) &&
        api.set_character_set(handle, ClientCharset.c_str()) != 0)
      throw DbError(d.LastError());
    if (api.autocommit(handle, 1) != 0) throw DbError(d.LastError());
  } catch (...) {
    api.close(handle);
    d.handle = nullptr;
    throw;
  }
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
  const std::string statement = Statement();
  db::AttachThreadToMysqlClient(c.Api());
  if (c.Api().real_query(c.handle, statement.data(), statement.size()) != 0) ThrowStatementError();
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
