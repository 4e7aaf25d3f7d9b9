#include "engine/ftp/FtpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <sys/select.h>
#include <system_error>

#include "engine/ftp/FtpListing.h"
#include "util/AtomicFile.h"
#include "util/Strings.h"

namespace orvel {
namespace {

constexpr int TempNameAttempts = 16;
constexpr int PollMilliseconds = 5;

void GlobalInit() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw TFtpError("Cannot initialise libcurl", TFtpFailure::Unknown);
}

// Quote commands carry paths as raw text: a line break would start a second command.
void CheckNoLineBreak(std::string_view text, std::string_view what) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw TFtpError(std::string(what) + " " + Quoted(text) + " contains a line break or NUL character",
                    TFtpFailure::Unknown);
}

std::string SystemText(int error) { return std::generic_category().message(error); }

// One command sent and the reply it got (the final line; code 0 while none came).
struct TExchange {
  std::string Verb;
  int Code = 0;
  std::string Reply;
  std::vector<std::string> Lines;
  std::vector<std::string> Final;  // the lines of the latest reply, a multi-line one whole
  bool Preliminary = false;  // a 1xx reply came: for STOR, the server has begun writing the file
};

struct TCurlList {
  curl_slist* List = nullptr;
  TCurlList() = default;
  TCurlList(const TCurlList&) = delete;
  TCurlList& operator=(const TCurlList&) = delete;
  ~TCurlList() { curl_slist_free_all(List); }
  void Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(List, line.c_str());
    if (!grown) throw std::bad_alloc();
    List = grown;
  }
};

class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd = -1) : fd_(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

private:
  int fd_;
};

}  // namespace

struct TFtpClient::Impl {
  enum class Direction { None, Down, Up };

  CURL* Curl = nullptr;
  CURLM* Multi = nullptr;  // holds the open connection between operations
  Settings Config;
  std::string UrlBase;  // "ftp://host:port"
  bool IsConnected = false;
  bool MachineListing = false;
  bool SetTimes = false;  // MFMT offered
  // Learnt per connection: the server cannot take uploads under a temporary name (no RNFR, or
  // no names beginning with "."), or renames only onto names that are free.
  bool DirectUpload = false;
  bool DeleteBeforeRename = false;
  char ServerType = 0;    // the last TYPE sent on this connection
  std::string EntryPath;  // the login folder, when the server told it
  std::int64_t CommandTotal = 0;
  std::int64_t Listings = 0;
  std::int64_t Downloads = 0;
  ProgressHandler Progress;

  std::vector<TExchange> Exchanges;  // of the running operation; [0] collects the greeting
  std::string OutLine;
  std::string InLine;
  std::string MultiLineCode;
  char ErrorText[CURL_ERROR_SIZE] = {};

  // The running transfer.
  Direction Transfer = Direction::None;
  bool Begun = false;
  std::int64_t Reported = -1;
  std::exception_ptr HandlerError;
  int LocalError = 0;
  int Fd = -1;
  std::string* Sink = nullptr;
  bool SinkFull = false;

  ~Impl() { Close(); }

  void Close() {
    if (Curl) {
      curl_multi_remove_handle(Multi, Curl);
      curl_easy_cleanup(Curl);
    }
    if (Multi) curl_multi_cleanup(Multi);  // sends QUIT and closes the connection
    Curl = nullptr;
    Multi = nullptr;
    IsConnected = false;
  }

  // --- wire log: counts commands and keeps the replies of this operation

  static int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (type == CURLINFO_HEADER_OUT) impl->Sent(std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) impl->Received(std::string_view(data, size));
    return 0;
  }

  void Sent(std::string_view data) {
    OutLine.append(data);
    std::size_t end;
    while ((end = OutLine.find('\n')) != std::string::npos) {
      std::string_view line(OutLine.data(), end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string verb = UpperCase(line.substr(0, line.find(' ')));
      ++CommandTotal;
      if (verb == "MLSD" || verb == "LIST" || verb == "NLST") ++Listings;
      if (verb == "RETR") ++Downloads;
      if (verb == "TYPE" && line.size() > 5) ServerType = UpperCase(line.substr(5, 1))[0];
      if (verb == "USER") ServerType = 0;  // a new login (libcurl reconnects a dead connection)
      Exchanges.push_back({verb, 0, {}, {}, {}, false});  // the password of PASS is not kept
      OutLine.erase(0, end + 1);
    }
  }

  void Received(std::string_view data) {
    InLine.append(data);
    std::size_t end;
    while ((end = InLine.find('\n')) != std::string::npos) {
      std::string line = InLine.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      InLine.erase(0, end + 1);
      if (Exchanges.empty()) Exchanges.emplace_back();
      TExchange& exchange = Exchanges.back();
      exchange.Lines.push_back(line);
      const bool coded = line.size() >= 3 && IsDigits(std::string_view(line).substr(0, 3));
      const std::string code = coded ? line.substr(0, 3) : std::string();
      if (MultiLineCode.empty() && coded) exchange.Final.clear();
      exchange.Final.push_back(line);
      if (MultiLineCode.empty()) {
        if (coded && line.size() > 3 && line[3] == '-') {
          MultiLineCode = code;
        } else if (coded) {
          exchange.Code = std::stoi(code);
          exchange.Reply = line;
        }
      } else if (coded && code == MultiLineCode && (line.size() == 3 || line[3] == ' ')) {
        MultiLineCode.clear();
        exchange.Code = std::stoi(code);
        exchange.Reply = line;
      }
      if (exchange.Code >= 100 && exchange.Code < 200) exchange.Preliminary = true;
    }
  }

  const TExchange* Find(std::string_view verb) const {
    for (auto it = Exchanges.rbegin(); it != Exchanges.rend(); ++it)
      if (it->Verb == verb) return &*it;
    return nullptr;
  }

  const TExchange* LastFailure() const {
    for (auto it = Exchanges.rbegin(); it != Exchanges.rend(); ++it)
      if (it->Code >= 400) return &*it;
    return nullptr;
  }

  // --- progress

  bool Emit(TransferEvent event, std::int64_t bytes) {
    if (!Progress) return true;
    try {
      Progress(event, bytes);
      return true;
    } catch (...) {
      if (!HandlerError) HandlerError = std::current_exception();
      return false;
    }
  }

  bool Report(std::int64_t total, std::int64_t done) {
    if (!Begun && (total > 0 || done > 0)) {
      Begun = true;
      if (!Emit(TransferEvent::Begin, total)) return false;
    }
    if (Begun && done > Reported) {
      Reported = done;
      if (!Emit(TransferEvent::Work, done)) return false;
    }
    return true;
  }

  void Finish() {
    if (Begun) Emit(TransferEvent::End, 0);
    Begun = false;
    Transfer = Direction::None;
  }

  static int OnProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* impl = static_cast<Impl*>(self);
    const bool up = impl->Transfer == Direction::Up;
    return impl->Report(up ? upTotal : downTotal, up ? upNow : downNow) ? 0 : 1;
  }

  static std::size_t OnWriteFile(char* data, std::size_t, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->Begun) {
      curl_off_t expected = -1;
      curl_easy_getinfo(impl->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      impl->Begun = true;
      if (!impl->Emit(TransferEvent::Begin, std::max<curl_off_t>(expected, 0))) return 0;
    }
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = ::write(impl->Fd, data + done, count - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        impl->LocalError = errno;
        return 0;
      }
      done += static_cast<std::size_t>(written);
    }
    return count;
  }

  static std::size_t OnWriteText(char* data, std::size_t, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(impl->Config.MaxListingBytes, 0));
    if (impl->Sink->size() + count > limit) {
      impl->SinkFull = true;
      return 0;  // ends the transfer
    }
    impl->Sink->append(data, count);
    return count;
  }

  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    for (;;) {
      const ssize_t got = ::read(impl->Fd, buffer, size * count);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      impl->LocalError = errno;
      return CURL_READFUNC_ABORT;
    }
  }

  // --- operations

  std::string Absolute(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return path;
    if (EntryPath.empty()) return path;
    if (path.empty()) return EntryPath;
    return EntryPath.back() == '/' ? EntryPath + path : EntryPath + "/" + path;
  }

  // "/data/x" becomes ftp://host:port/%2Fdata/x: without the %2F the path would be taken
  // relative to the login folder.
  std::string Url(const std::string& absolute, bool folder) const {
    std::string url = UrlBase + "/";
    std::string_view rest = absolute;
    if (!rest.empty() && rest[0] == '/') {
      url += "%2F";
      rest.remove_prefix(1);
    }
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view segment = rest.substr(0, slash);
      if (!segment.empty()) {
        char* escaped = curl_easy_escape(Curl, segment.data(), static_cast<int>(segment.size()));
        if (!escaped) throw std::bad_alloc();
        url += escaped;
        curl_free(escaped);
      }
      if (slash == std::string_view::npos) break;
      url += '/';
      rest.remove_prefix(slash + 1);
    }
    if (folder && url.back() != '/') url += '/';
    return url;
  }

  static long Seconds(std::chrono::seconds value) { return static_cast<long>(std::max<std::int64_t>(value.count(), 1)); }

  // Every operation starts from the same options; the connection stays in the multi handle.
  void Prepare(const std::string& url) {
    curl_multi_remove_handle(Multi, Curl);
    curl_easy_reset(Curl);
    curl_easy_setopt(Curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(Curl, CURLOPT_USERNAME, Config.UserName.c_str());
    curl_easy_setopt(Curl, CURLOPT_PASSWORD, Config.Password.c_str());
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, Seconds(Config.ConnectTimeout));
    curl_easy_setopt(Curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, Seconds(Config.StallTimeout));
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, Seconds(Config.StallTimeout));
    curl_easy_setopt(Curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(Curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(Curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(Curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(Curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorText);
    curl_easy_setopt(Curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(Curl, CURLOPT_DEBUGFUNCTION, &Impl::OnDebug);
    curl_easy_setopt(Curl, CURLOPT_DEBUGDATA, this);
  }

  CURLcode Run() {
    Exchanges.assign(1, TExchange{});
    OutLine.clear();
    InLine.clear();
    MultiLineCode.clear();
    ErrorText[0] = '\0';
    const CURLcode code = Perform();
    // libcurl logs in again on a handle whose connection broke; a command that then succeeds
    // means the server is reachable again, which the engine reads from Connected().
    if (code == CURLE_OK) IsConnected = true;
    else if (!SocketAlive()) IsConnected = false;
    return code;
  }

  // curl_easy_perform waits up to a second when libcurl 7.88 has read the passive reply before
  // it starts the data connection; driving the transfer here with short waits avoids that stall
  // on every transfer. The handle stays attached afterwards so the connection can be inspected.
  CURLcode Perform() {
    if (curl_multi_add_handle(Multi, Curl) != CURLM_OK) return CURLE_FAILED_INIT;
    int idleRetries = 0;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(Multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
      if (!running) break;
      // Right after the passive reply libcurl may return watching no socket at all; it opens the
      // data connection on the next call, so waiting first would cost a full wait per transfer.
      int maxFd = -1;
      fd_set reads, writes, errors;
      FD_ZERO(&reads);
      FD_ZERO(&writes);
      FD_ZERO(&errors);
      if (curl_multi_fdset(Multi, &reads, &writes, &errors, &maxFd) == CURLM_OK && maxFd == -1 && idleRetries < 3) {
        ++idleRetries;
        continue;
      }
      idleRetries = 0;
      long timeout = -1;
      curl_multi_timeout(Multi, &timeout);
      const int wait = timeout < 0 || timeout > PollMilliseconds ? PollMilliseconds : static_cast<int>(timeout);
      if (curl_multi_poll(Multi, nullptr, 0, wait, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi, &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == Curl) result = message->data.result;
    return result;
  }

  void StartTransfer(Direction direction, int fd) {
    Transfer = direction;
    Fd = fd;
    Begun = false;
    Reported = -1;
    HandlerError = nullptr;
    LocalError = 0;
  }

  // Whether the control connection is still open: curl keeps it after an error that leaves it
  // usable, and the peer may have closed it since.
  bool SocketAlive() const {
    if (!Curl) return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(Curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return false;
    pollfd poller{socket, POLLIN, 0};
    const int ready = ::poll(&poller, 1, 0);
    if (ready <= 0) return true;
    if (poller.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    char peek[3];
    const ssize_t got = ::recv(socket, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // 421: the server says it is closing the connection.
    return !(got == 3 && std::memcmp(peek, "421", 3) == 0);
  }

  // The error for a failed perform. A session that had a connection and lost it reports
  // ConnectionClosed, also when curl's attempt to connect again was refused; a first connection
  // that could not be made is Unknown (nothing was open).
  TFtpError Failure(CURLcode code, const std::string& what, bool connecting) {
    const bool alive = SocketAlive();
    TFtpFailure failure = TFtpFailure::Unknown;
    if (code == CURLE_OPERATION_TIMEDOUT)
      failure = TFtpFailure::TimedOut;
    else if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING)
      failure = TFtpFailure::ConnectionClosed;
    else if (!connecting && !alive && code != CURLE_ABORTED_BY_CALLBACK)
      failure = TFtpFailure::ConnectionClosed;
    std::string detail;
    if (const TExchange* failed = LastFailure(); failed && code != CURLE_OPERATION_TIMEDOUT)
      detail = failed->Reply;
    else if (ErrorText[0])
      detail = ErrorText;
    else
      detail = curl_easy_strerror(code);
    return TFtpError(what + ": " + Printable(detail), failure);
  }

  void RequireConnection() const {
    if (!IsConnected || !Curl) throw TFtpError("Not connected to an FTP server", TFtpFailure::ConnectionClosed);
  }

  // Sends single commands after the login, on the connection's root URL (no CWD, no transfer),
  // and throws only when the connection fails: the "*" makes curl keep the connection when the
  // server refuses, the replies are for the caller to check.
  void Quote(const std::vector<std::string>& commands, const std::string& what) {
    Prepare(UrlBase + "/");
    curl_easy_setopt(Curl, CURLOPT_NOBODY, 1L);
    TCurlList quote;
    for (const std::string& command : commands) quote.Add("*" + command);
    curl_easy_setopt(Curl, CURLOPT_QUOTE, quote.List);
    const CURLcode code = Run();
    curl_easy_setopt(Curl, CURLOPT_QUOTE, nullptr);
    if (code != CURLE_OK) throw Failure(code, what, false);
  }

  // Quote that fails when the last command is refused.
  const TExchange& SendCommands(const std::vector<std::string>& commands, const std::string& what) {
    RequireConnection();
    Quote(commands, what);
    const std::string verb = UpperCase(commands.back().substr(0, commands.back().find(' ')));
    const TExchange* exchange = Find(verb);
    if (!exchange || exchange->Code == 0) throw TFtpError(what + ": no reply to " + verb, TFtpFailure::Unknown);
    if (exchange->Code >= 400) throw TFtpError(what + ": " + Printable(exchange->Reply), TFtpFailure::Unknown);
    return *exchange;
  }

  void BestEffortDelete(const std::string& path) {
    if (!SocketAlive()) return;  // never reconnect just to tidy up
    try {
      SendCommands({"DELE " + path}, "Cannot delete");
    } catch (const TFtpError&) {
    }
  }

  // A partial file under the real name carries a fresh modification time, so a later sync would
  // take it as the newest copy and spread it: worth a new login when the connection broke, but
  // not after a timeout, where the server would most likely hang again.
  void DeletePartial(const std::string& path, CURLcode failure) {
    if (failure == CURLE_OPERATION_TIMEDOUT && !SocketAlive()) return;
    try {
      Quote({"DELE " + path}, "Cannot delete");
    } catch (const TFtpError&) {
    }
  }

  // The replies to a DELE / RNFR / RNTO sequence (0: none came).
  struct TRename {
    int From = 0;
    int To = 0;
    bool TargetDeleted = false;  // the DELE before the rename removed the old file
    std::string Reply;           // the first refusal
    bool Done() const { return From >= 300 && From < 400 && To >= 200 && To < 300; }
  };

  TRename ReadRename(bool deleteFirst) const {
    TRename rename;
    const TExchange* removed = deleteFirst ? Find("DELE") : nullptr;
    const TExchange* from = Find("RNFR");
    const TExchange* to = Find("RNTO");
    rename.TargetDeleted = removed && removed->Code >= 200 && removed->Code < 300;
    rename.From = from ? from->Code : 0;
    rename.To = to ? to->Code : 0;
    if (from && (from->Code >= 400 || from->Code == 0))
      rename.Reply = from->Code ? from->Reply : "no reply to RNFR";
    else
      rename.Reply = to && to->Code ? to->Reply : "no reply to RNTO";
    return rename;
  }

  // A server that renames only onto free names (IIS by default) gets the old file deleted
  // first: that puts two short commands at risk, not a transfer.
  TRename Rename(const std::string& from, const std::string& to, bool deleteFirst, const std::string& what) {
    std::vector<std::string> commands;
    if (deleteFirst) commands.push_back("DELE " + to);
    commands.push_back("RNFR " + from);
    commands.push_back("RNTO " + to);
    Quote(commands, what);
    return ReadRename(deleteFirst);
  }

  // Whether SIZE finds the file; a refusal of any kind counts as not found.
  bool FileExists(const std::string& path, const std::string& what) {
    std::vector<std::string> commands;
    if (ServerType != 'I') commands.push_back("TYPE I");
    commands.push_back("SIZE " + path);
    Quote(commands, what);
    const TExchange* size = Find("SIZE");
    return size && size->Code == 213;
  }

  // The command is unknown to the server, not refused for this file or for now.
  static bool NotUnderstood(int code) { return code == 500 || code == 502 || code == 504; }

  struct TUploadResult {
    CURLcode Code = CURLE_OK;
    bool Started = false;  // the server accepted STOR and began writing the file
    bool NameRefused = false;  // STOR was refused for good before any byte went
    TRename Rename;            // with a rename asked for, its replies
  };

  // Uploads from `fd` to `target`; with `renameTo`, renames it there afterwards, deleting what
  // is there first when `deleteFirst`. A refused rename is reported in the result, not as a curl
  // error.
  TUploadResult Send(int fd, std::int64_t size, const std::string& target, const std::string& renameTo,
                     bool deleteFirst) {
    TUploadResult result;
    StartTransfer(Direction::Up, fd);
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      LocalError = errno;
      result.Code = CURLE_READ_ERROR;
      return result;
    }
    Prepare(Url(target, false));
    curl_easy_setopt(Curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(Curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(Curl, CURLOPT_READFUNCTION, &Impl::OnRead);
    curl_easy_setopt(Curl, CURLOPT_READDATA, this);
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, this);
    TCurlList rename;
    if (!renameTo.empty()) {
      if (deleteFirst) rename.Add("*DELE " + renameTo);
      rename.Add("*RNFR " + target);
      rename.Add("*RNTO " + renameTo);
      curl_easy_setopt(Curl, CURLOPT_POSTQUOTE, rename.List);
    }
    Begun = true;
    bool ran = false;
    if (Emit(TransferEvent::Begin, size)) {
      ran = true;
      result.Code = Run();
      if (result.Code == CURLE_OK) Report(size, size);
    }
    Finish();
    curl_easy_setopt(Curl, CURLOPT_POSTQUOTE, nullptr);
    Fd = -1;
    if (ran) {
      const TExchange* store = Find("STOR");
      result.Started = store && store->Preliminary;
      // 552 is a full disk or quota, which another name would not help.
      result.NameRefused = store && !store->Preliminary && store->Code >= 500 && store->Code != 552;
      if (!renameTo.empty()) result.Rename = ReadRename(deleteFirst);
    }
    if (HandlerError) {
      result.Code = CURLE_ABORTED_BY_CALLBACK;
      return result;
    }
    return result;
  }
};

TFtpClient::TFtpClient() : impl_(std::make_unique<Impl>()) {}
TFtpClient::~TFtpClient() = default;

void TFtpClient::SetProgressHandler(ProgressHandler handler) { impl_->Progress = std::move(handler); }

void TFtpClient::Connect(const Settings& settings) {
  GlobalInit();
  Disconnect();
  const std::string where = settings.Host + ":" + std::to_string(settings.Port);
  const std::string what = "Cannot connect to FTP server " + Printable(where);
  if (settings.Host.empty() || settings.Host.find_first_of("/?#@\\ \t\r\n") != std::string::npos ||
      settings.Host.find('\0') != std::string::npos)
    throw TFtpError(what + ": invalid host name", TFtpFailure::Unknown);
  CheckNoLineBreak(settings.UserName, "The user name");
  if (settings.Password.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw TFtpError(what + ": the password contains a line break or NUL character", TFtpFailure::Unknown);

  Impl& impl = *impl_;
  impl.Config = settings;
  const bool ipv6 = settings.Host.find(':') != std::string::npos && settings.Host.front() != '[';
  impl.UrlBase = "ftp://" + (ipv6 ? "[" + settings.Host + "]" : settings.Host) + ":" + std::to_string(settings.Port);
  impl.Curl = curl_easy_init();
  impl.Multi = curl_multi_init();
  if (!impl.Curl || !impl.Multi) {
    impl.Close();
    throw TFtpError(what + ": cannot create a libcurl handle", TFtpFailure::Unknown);
  }
  impl.CommandTotal = impl.Listings = impl.Downloads = 0;
  impl.MachineListing = impl.SetTimes = impl.DirectUpload = impl.DeleteBeforeRename = false;
  impl.ServerType = 0;
  impl.EntryPath.clear();

  // The login happens for real here; FEAT is allowed to fail (old servers).
  impl.Prepare(impl.UrlBase + "/");
  curl_easy_setopt(impl.Curl, CURLOPT_NOBODY, 1L);
  TCurlList quote;
  quote.Add("*FEAT");
  curl_easy_setopt(impl.Curl, CURLOPT_QUOTE, quote.List);
  const CURLcode code = impl.Run();
  curl_easy_setopt(impl.Curl, CURLOPT_QUOTE, nullptr);
  if (code != CURLE_OK) {
    TFtpError error = impl.Failure(code, what, true);
    impl.Close();
    throw error;
  }
  if (const TExchange* feat = impl.Find("FEAT"); feat && feat->Code >= 200 && feat->Code < 300) {
    for (std::string_view line : feat->Lines) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) continue;
      line.remove_prefix(start);
      const std::string feature = UpperCase(line.substr(0, line.find(' ')));
      if (feature == "MLST" || feature == "MLSD") impl.MachineListing = true;
      if (feature == "MFMT") impl.SetTimes = true;
    }
  }
  char* entry = nullptr;
  if (curl_easy_getinfo(impl.Curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && entry[0] == '/')
    impl.EntryPath = entry;
  impl.IsConnected = true;
}

bool TFtpClient::Connected() const { return impl_->IsConnected && impl_->SocketAlive(); }

void TFtpClient::Disconnect() { impl_->Close(); }

bool TFtpClient::SupportsMachineListing() const { return impl_->MachineListing; }

bool TFtpClient::SupportsSetModificationTime() const { return impl_->SetTimes; }

std::vector<TFtpItem> TFtpClient::List(const std::string& folder) {
  Impl& impl = *impl_;
  CheckNoLineBreak(folder, "The folder");
  impl.RequireConnection();
  const std::string what = "Cannot list " + Quoted(folder);
  impl.Prepare(impl.Url(impl.Absolute(folder), true));
  std::string data;
  impl.Sink = &data;
  impl.SinkFull = false;
  curl_easy_setopt(impl.Curl, CURLOPT_WRITEFUNCTION, &Impl::OnWriteText);
  curl_easy_setopt(impl.Curl, CURLOPT_WRITEDATA, &impl);
  if (impl.MachineListing) {
    curl_easy_setopt(impl.Curl, CURLOPT_CUSTOMREQUEST, "MLSD");
  } else {
    // LIST arguments are read as ls options or patterns by some servers: change into the
    // folder and list it without one.
    curl_easy_setopt(impl.Curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(impl.Curl, CURLOPT_DIRLISTONLY, 0L);
  }
  const CURLcode code = impl.Run();
  impl.Sink = nullptr;
  if (impl.SinkFull)
    throw TFtpError(what + ": the listing is longer than " + std::to_string(impl.Config.MaxListingBytes) + " bytes",
                    TFtpFailure::Unknown);
  if (code != CURLE_OK) throw impl.Failure(code, what, false);
  // Some servers close the listing of a folder they cannot read with a success code and say so
  // only in the text; taken as given, that folder would look empty.
  for (const char* verb : {"MLSD", "LIST", "NLST"}) {
    const TExchange* listing = impl.Find(verb);
    if (!listing) continue;
    std::string text;
    for (const std::string& line : listing->Final) text += (text.empty() ? "" : " ") + line;
    if (ReportsListingFailure(text)) throw TFtpError(what + ": " + Printable(text), TFtpFailure::Unknown);
    break;
  }

  std::vector<TFtpItem> items;
  for (std::string_view line : ListingLines(data)) {
    std::optional<TFtpItem> item = impl.MachineListing ? ParseMachineLine(line) : ParseListLine(line, what);
    if (!item || item->Name == "." || item->Name == "..") continue;
    items.push_back(std::move(*item));
  }
  return items;
}

bool TFtpClient::FileExists(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  Impl& impl = *impl_;
  impl.RequireConnection();
  const std::string what = "Cannot look for " + Quoted(path);
  const std::string absolute = impl.Absolute(path);
  if (impl.FileExists(absolute, what)) return true;
  const TExchange* size = impl.Find("SIZE");
  if (!size || !Impl::NotUnderstood(size->Code)) return false;
  impl.Quote({"MDTM " + absolute}, what);
  const TExchange* modified = impl.Find("MDTM");
  return modified && modified->Code == 213;
}

std::chrono::system_clock::time_point TFtpClient::ModificationTime(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  const std::string what = "Cannot read the modification time of " + Quoted(path);
  const TExchange& reply = impl_->SendCommands({"MDTM " + impl_->Absolute(path)}, what);
  const auto time = ParseModificationReply(reply.Reply);
  if (!time) throw TFtpError(what + ": unexpected reply " + Printable(reply.Reply), TFtpFailure::Unknown);
  return *time;
}

std::int64_t TFtpClient::Size(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  Impl& impl = *impl_;
  const std::string what = "Cannot read the size of " + Quoted(path);
  // Some servers refuse SIZE in ASCII mode, which listings leave behind.
  std::vector<std::string> commands;
  if (impl.ServerType != 'I') commands.push_back("TYPE I");
  commands.push_back("SIZE " + impl.Absolute(path));
  const TExchange& reply = impl.SendCommands(commands, what);
  std::string_view text = reply.Reply;
  if (text.size() > 4) text.remove_prefix(4);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (reply.Code != 213 || !IsDigits(text) || text.size() > 18)
    throw TFtpError(what + ": unexpected reply " + Printable(reply.Reply), TFtpFailure::Unknown);
  return std::stoll(std::string(text));
}

void TFtpClient::SetModificationTime(const std::string& path, std::chrono::system_clock::time_point time) {
  CheckNoLineBreak(path, "The path");
  const std::string what = "Cannot set the modification time of " + Quoted(path);
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(time - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u%02ld%02ld%02ld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  const TExchange& reply = impl_->SendCommands({"MFMT " + std::string(stamp) + " " + impl_->Absolute(path)}, what);
  if (reply.Code < 200 || reply.Code >= 300)
    throw TFtpError(what + ": unexpected reply " + Printable(reply.Reply), TFtpFailure::Unknown);
}

void TFtpClient::Download(const std::string& path, const std::string& localFile) {
  Impl& impl = *impl_;
  CheckNoLineBreak(path, "The path");
  impl.RequireConnection();
  const std::string what = "Cannot download " + Quoted(path);

  // The bytes go to a temporary file beside the target, renamed over it once complete, so a
  // failed download never leaves a partial file under the target's name.
  const std::size_t slash = localFile.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : localFile.substr(0, slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < TempNameAttempts && fd < 0; ++attempt) {
    temp = folder + MakeTempFileName();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    throw TFtpError(what + ": cannot create a file in " + Quoted(folder.empty() ? "." : folder) + ": " +
                        SystemText(errno),
                    TFtpFailure::Unknown);
  TFileDescriptor file(fd);
  struct TRemove {
    std::string Path;
    ~TRemove() {
      if (!Path.empty()) ::unlink(Path.c_str());
    }
  } remove{temp};

  impl.Prepare(impl.Url(impl.Absolute(path), false));
  curl_easy_setopt(impl.Curl, CURLOPT_WRITEFUNCTION, &Impl::OnWriteFile);
  curl_easy_setopt(impl.Curl, CURLOPT_WRITEDATA, &impl);
  curl_easy_setopt(impl.Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(impl.Curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl_easy_setopt(impl.Curl, CURLOPT_XFERINFODATA, &impl);
  impl.StartTransfer(Impl::Direction::Down, file.Get());
  const CURLcode code = impl.Run();
  if (code == CURLE_OK) {
    curl_off_t done = 0;
    curl_easy_getinfo(impl.Curl, CURLINFO_SIZE_DOWNLOAD_T, &done);
    if (!impl.Begun) {
      impl.Begun = true;
      impl.Emit(TransferEvent::Begin, done);
    }
    impl.Report(done, done);
  }
  std::optional<TFtpError> failure;
  if (code != CURLE_OK && !impl.HandlerError)
    failure = impl.LocalError ? TFtpError(what + ": cannot write " + Quoted(localFile) + ": " +
                                              SystemText(impl.LocalError),
                                          TFtpFailure::Unknown)
                              : impl.Failure(code, what, false);
  impl.Finish();
  impl.Fd = -1;
  if (impl.HandlerError) std::rethrow_exception(impl.HandlerError);
  if (failure) throw *failure;

  if (const int error = file.Close())
    throw TFtpError(what + ": cannot write " + Quoted(localFile) + ": " + SystemText(error), TFtpFailure::Unknown);
  if (::rename(temp.c_str(), localFile.c_str()) != 0)
    throw TFtpError(what + ": cannot replace " + Quoted(localFile) + ": " + SystemText(errno), TFtpFailure::Unknown);
  remove.Path.clear();
}

void TFtpClient::Upload(const std::string& localFile, const std::string& path) {
  Impl& impl = *impl_;
  CheckNoLineBreak(path, "The path");
  impl.RequireConnection();
  const std::string what = "Cannot upload to " + Quoted(path);
  // A link is never followed: its target may be any file the user can read. O_NONBLOCK: a FIFO
  // in a file's place must not hang the upload; it is refused below.
  TFileDescriptor file(::open(localFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat facts {};
  if (file.Get() < 0 || ::fstat(file.Get(), &facts) != 0)
    throw TFtpError(what + ": cannot read " + Quoted(localFile) + ": " + SystemText(errno), TFtpFailure::Unknown);
  if (!S_ISREG(facts.st_mode))
    throw TFtpError(what + ": cannot read " + Quoted(localFile) + ": not a regular file", TFtpFailure::Unknown);
  ::fcntl(file.Get(), F_SETFL, O_RDONLY);
  const std::int64_t size = facts.st_size;
  const std::string target = impl.Absolute(path);

  auto fail = [&](const Impl::TUploadResult& result) -> TFtpError {
    if (impl.LocalError)
      return TFtpError(what + ": cannot read " + Quoted(localFile) + ": " + SystemText(impl.LocalError),
                       TFtpFailure::Unknown);
    return impl.Failure(result.Code, what, false);
  };

  // Throws the progress handler's exception, else the failure; `tidy` runs in between, once the
  // failure is read from the connection's state.
  auto throwFailure = [&](const Impl::TUploadResult& result, const std::function<void()>& tidy) {
    const std::exception_ptr handlerError = impl.HandlerError;
    std::optional<TFtpError> error;
    if (!handlerError) error = fail(result);
    tidy();
    if (handlerError) std::rethrow_exception(handlerError);
    throw *error;
  };

  bool tempRefused = false;
  std::string keptTemp;     // complete bytes the rename did not take, deleted once the real name holds them
  bool targetGone = false;  // the old file was deleted for a rename that did not happen
  if (!impl.DirectUpload) {
    const std::size_t slash = target.rfind('/');
    const std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + MakeTempFileName();
    const Impl::TUploadResult result = impl.Send(file.Get(), size, temp, target, impl.DeleteBeforeRename);
    targetGone = result.Rename.TargetDeleted;
    // With the old file deleted, the temporary file is the only complete copy on the server.
    auto tidyTemp = [&] {
      if (!targetGone) impl.BestEffortDelete(temp);
    };
    if (result.Code != CURLE_OK) {
      // Some servers refuse names beginning with "."; any other failure ends the upload.
      if (impl.HandlerError || !result.NameRefused) throwFailure(result, tidyTemp);
      tempRefused = true;
    } else if (result.Rename.Done()) {
      return;
    } else {
      Impl::TRename rename = result.Rename;
      if (!Impl::NotUnderstood(rename.From)) {
        // Once more before anything else: the refusal may pass (a busy server). A refused RNTO
        // (5xx) may be a server that renames only onto free names: delete the old file first.
        const bool toRefused = rename.From >= 300 && rename.From < 400 && rename.To >= 500;
        const bool deleteFirst = !targetGone && (impl.DeleteBeforeRename || toRefused);
        try {
          rename = impl.Rename(temp, target, deleteFirst, what);
        } catch (const TFtpError&) {
          tidyTemp();
          throw;
        }
        targetGone = targetGone || rename.TargetDeleted;
        if (rename.Done()) {
          if (toRefused && rename.TargetDeleted) impl.DeleteBeforeRename = true;
          return;
        }
      }
      // Only an unknown RNFR, or a refused one while the temporary file is still there, says the
      // server will never rename; a temporary refusal or a file another machine's clean-up
      // removed says nothing about the server, and switching would leave partial files under
      // the real name from every later cut upload.
      bool learn = Impl::NotUnderstood(rename.From);
      bool direct = learn || (rename.From >= 300 && rename.From < 400 && rename.To >= 500);
      if (!direct && rename.From >= 500) {
        try {
          learn = direct = impl.FileExists(temp, what);
        } catch (const TFtpError&) {
          tidyTemp();
          throw;
        }
      }
      // The real name must hold the content again when the old file is gone, whatever the reason.
      if (!direct && !targetGone) {
        tidyTemp();
        throw TFtpError(what + ": " + Printable(rename.Reply), TFtpFailure::Unknown);
      }
      if (learn) impl.DirectUpload = true;
      keptTemp = temp;
    }
    impl.RequireConnection();
  }
  const Impl::TUploadResult result = impl.Send(file.Get(), size, target, std::string(), false);
  if (result.Code != CURLE_OK)
    throwFailure(result, [&] {
      if (result.Started) impl.DeletePartial(target, result.Code);
      if (!keptTemp.empty() && !targetGone && !result.Started) impl.BestEffortDelete(keptTemp);
    });
  // Only now that the real name holds the content.
  if (!keptTemp.empty()) impl.BestEffortDelete(keptTemp);
  // Only now: a missing folder refuses the temporary name and the real one alike.
  if (tempRefused) impl.DirectUpload = true;
}

void TFtpClient::MakeDirectory(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  impl_->SendCommands({"MKD " + impl_->Absolute(path)}, "Cannot create folder " + Quoted(path));
}

void TFtpClient::RemoveDirectory(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  impl_->SendCommands({"RMD " + impl_->Absolute(path)}, "Cannot remove folder " + Quoted(path));
}

void TFtpClient::DeleteFile(const std::string& path) {
  CheckNoLineBreak(path, "The path");
  impl_->SendCommands({"DELE " + impl_->Absolute(path)}, "Cannot delete " + Quoted(path));
}

void TFtpClient::Rename(const std::string& from, const std::string& to) {
  CheckNoLineBreak(from, "The path");
  CheckNoLineBreak(to, "The path");
  impl_->RequireConnection();
  const std::string what = "Cannot rename " + Quoted(from);
  const auto rename = impl_->Rename(impl_->Absolute(from), impl_->Absolute(to), false, what);
  if (!rename.Done()) throw TFtpError(what + ": " + Printable(rename.Reply), TFtpFailure::Unknown);
}

std::int64_t TFtpClient::CommandCount() const { return impl_->CommandTotal; }
std::int64_t TFtpClient::ListingCount() const { return impl_->Listings; }
std::int64_t TFtpClient::DownloadCount() const { return impl_->Downloads; }

}  // namespace orvel
