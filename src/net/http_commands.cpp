// The script commands of HTTP connections: a table of cHTTPConnection objects under integer IDs.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "net/http_connection.h"

#include <cstdint>

namespace QEL {
namespace {

// The connection with the ID, or null after reporting "Failed to <action>, HTTP ID <id> does not exist".
cHTTPConnection* ConnectionFor(int id, const char* action) {
    // Script IDs are ints but the table keys are unsigned, so a negative ID is looked up as a
    // large unsigned key.
    cHTTPConnection* connection = HttpConnectionTable().Find(static_cast<std::uint32_t>(id));
    if (!connection) ReportErrorF("Failed to %s, HTTP ID %d does not exist", action, id);
    return connection;
}

} // namespace

int CREATEHTTPCONNECTION_L_0() {
    // Searches for a free ID no higher than IdTableBase::kHighestAutomaticId. A result of 0 means
    // none is free, and 0 is returned to the script without creating a connection.
    const std::uint32_t id = HttpConnectionTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) return 0;
    // From here the table holds the connection; DELETEHTTPCONNECTION_0_L or
    // DeleteAllHttpConnections frees it.
    HttpConnectionTable().Insert(new cHTTPConnection(), id);
    return static_cast<int>(id);
}

void DELETEHTTPCONNECTION_0_L(int id) {
    // No error is reported for an unknown ID. Deleting the erased connection runs its destructor,
    // which stops and joins any running transfer.
    delete HttpConnectionTable().Erase(static_cast<std::uint32_t>(id));
}

int SETHTTPHOST_L_L_S_L_S_S(int id, const char* host, int secure, const char* user, const char* password) {
    // A null host returns 0 without any report and before the ID is checked; an empty host is
    // reported only after the ID is found.
    if (!host) return 0;
    cHTTPConnection* connection = ConnectionFor(id, "set HTTP host");
    if (!connection) return 0;
    if (!*host) {
        ReportError("Failed to set HTTP host, host must be non-zero");
        return 0;
    }
    // Returns 1 on success. User and password may be null; Connect stores them as empty strings.
    return connection->Connect(host, secure, user, password) ? 1 : 0;
}

int SETHTTPHOST_L_L_S_L(int id, const char* host, int secure) {
    // Both overloads share one path; this one passes no credentials.
    return SETHTTPHOST_L_L_S_L_S_S(id, host, secure, nullptr, nullptr);
}

void CLOSEHTTPCONNECTION_0_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "close HTTP connection");
    if (!connection) return;
    // Close stops and waits for any running transfer before it forgets the host.
    connection->Close();
}

void SETHTTPTIMEOUT_0_L_L(int id, int ms) {
    cHTTPConnection* connection = ConnectionFor(id, "set HTTP connection timeout");
    if (!connection) return;
    connection->SetTimeout(ms);
}

void SETHTTPVERIFYCERTIFICATE_0_L_L(int id, int mode) {
    cHTTPConnection* connection = ConnectionFor(id, "set HTTP connection verification mode");
    if (!connection) return;
    connection->SetVerifyCertificate(mode);
}

void ADDHTTPHEADER_0_L_S_S(int id, const char* key, const char* value) {
    cHTTPConnection* connection = ConnectionFor(id, "set HTTP header");
    if (!connection) return;
    connection->AddHeader(key, value);
}

void REMOVEHTTPHEADER_0_L_S(int id, const char* key) {
    cHTTPConnection* connection = ConnectionFor(id, "set HTTP header");
    if (!connection) return;
    connection->RemoveHeader(key);
}

char* SENDHTTPREQUEST_S_L_S_S(int id, const char* serverPath, const char* postData) {
    cHTTPConnection* connection = ConnectionFor(id, "send HTTP request");
    // Each path gives the script text rather than null: an unknown ID or a failed request yields
    // an empty string from NewCommandText.
    if (!connection) return NewCommandText("");
    char* body = connection->SendRequest(serverPath, postData);
    // SendRequest blocks until the reply body has been read. It returns null for a null path, a
    // busy connection or any failure.
    return body ? body : NewCommandText("");
}

char* SENDHTTPREQUEST_S_L_S(int id, const char* serverPath) {
    return SENDHTTPREQUEST_S_L_S_S(id, serverPath, nullptr);
}

int SENDHTTPREQUESTASYNC_L_L_S_S(int id, const char* serverPath, const char* postData) {
    cHTTPConnection* connection = ConnectionFor(id, "send HTTP async request");
    if (!connection) return 0;
    // Starts the worker and returns at once; the reply is polled with GETHTTPRESPONSEREADY_L_L and
    // read with GETHTTPRESPONSE_S_L.
    return connection->SendRequestASync(serverPath, postData) ? 1 : 0;
}

int SENDHTTPREQUESTASYNC_L_L_S(int id, const char* serverPath) {
    return SENDHTTPREQUESTASYNC_L_L_S_S(id, serverPath, nullptr);
}

int GETHTTPRESPONSEREADY_L_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "get HTTP response ready");
    if (!connection) return 0;
    // Passed through unchanged: 0 while running, 1 when a body was stored, -1 when the last
    // request produced none.
    return connection->GetResponseReady();
}

char* GETHTTPRESPONSE_S_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "get HTTP response");
    if (!connection) return NewCommandText("");
    return NewCommandText(connection->GetResponse());
}

int GETHTTPSTATUSCODE_L_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "get HTTP status code");
    if (!connection) return 0;
    return static_cast<int>(connection->GetStatusCode());
}

int GETHTTPFILE_L_L_S_S_S(int id, const char* serverPath, const char* localFile, const char* postData) {
    cHTTPConnection* connection = ConnectionFor(id, "send HTTP async request");
    if (!connection) return 0;
    // Starts a background download into localFile. Completion is polled with
    // GETHTTPFILECOMPLETE_L_L and progress with GETHTTPFILEPROGRESS_F_L.
    return connection->GetFile(serverPath, localFile, postData) ? 1 : 0;
}

int GETHTTPFILE_L_L_S_S(int id, const char* serverPath, const char* localFile) {
    return GETHTTPFILE_L_L_S_S_S(id, serverPath, localFile, nullptr);
}

int GETHTTPFILECOMPLETE_L_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "get HTTP response ready");
    if (!connection) return 0;
    return connection->GetFileComplete() ? 1 : 0;
}

float GETHTTPFILEPROGRESS_F_L(int id) {
    cHTTPConnection* connection = ConnectionFor(id, "get HTTP file progress");
    if (!connection) return 0.0f;
    // The connection's progress as a percentage from 0 to 100.
    return connection->GetProgress();
}

int SENDHTTPFILE_L_L_S_S_S(int id, const char* serverPath, const char* postData, const char* uploadFile) {
    cHTTPConnection* connection = ConnectionFor(id, "send HTTP file");
    if (!connection) return 0;
    // Starts a background multipart upload of uploadFile together with the form fields in
    // postData. The server's reply is then read through GETHTTPRESPONSE_S_L.
    return connection->SendFile(serverPath, postData, uploadFile) ? 1 : 0;
}

} // namespace QEL
