// The download floor: a plain blocking HTTP server that keeps the streamed-body rules in their
// simplest form, one read of 16,384 bytes and one send per piece, nothing else. bench/compare.sh
// downloads the same file from it and from qmhost.
//
// Usage: bench_reference_server PORT FILE
// Serves FILE at "/" followed by its name to one connection after another on 127.0.0.1:PORT;
// every other request gets an empty 404. One request per connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::size_t kPieceBytes = 16384;

bool SendAll(int socket, char const* data, std::size_t size) {
  while (size > 0) {
    ssize_t const sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The request head, or empty when the client went away first.
std::string ReadHead(int socket) {
  std::string head;
  char piece[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t const got = ::recv(socket, piece, sizeof(piece), 0);
    if (got <= 0) return {};
    head.append(piece, static_cast<std::size_t>(got));
  }
  return head;
}

void Serve(int socket, std::string const& wanted, char const* path) {
  std::string const head = ReadHead(socket);
  int const file = head.starts_with(wanted) ? ::open(path, O_RDONLY) : -1;
  struct stat status {};
  if (file < 0 || ::fstat(file, &status) != 0) {
    std::string const notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(socket, notFound.data(), notFound.size());
    if (file >= 0) ::close(file);
    return;
  }
  std::string const answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(status.st_size) +
      "\r\nConnection: close\r\n\r\n";
  static char piece[kPieceBytes];
  if (SendAll(socket, answer.data(), answer.size())) {
    for (;;) {
      ssize_t const got = ::read(file, piece, kPieceBytes);
      if (got <= 0 || !SendAll(socket, piece, static_cast<std::size_t>(got))) break;
    }
  }
  ::close(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT FILE\n", argv[0]);
    return 2;
  }
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int const yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 16) != 0) {
    std::perror("bench_reference_server");
    return 1;
  }
  std::string const wanted = "GET /" + std::filesystem::path(argv[2]).filename().string() + " ";
  for (;;) {
    int const socket = ::accept(listener, nullptr, nullptr);
    if (socket < 0) continue;
    Serve(socket, wanted, argv[2]);
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
  }
}
