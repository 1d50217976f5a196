// Sizes and timeouts of the HTTP layer, named once so every reader and writer uses the same bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace WebAccess::Http {

// The request line and all header fields together; a larger block is answered 431 and closed.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Our routes take no request body; anything over this is answered 413 and closed.
inline constexpr std::uint64_t kMaxBodyBytes = 64 * 1024;
// One read from a streamed body's reader and one send of it.
inline constexpr std::size_t kChunkBytes = 16 * 1024;
// How long a streamed send waits for a writable socket before polling the progress callback again.
inline constexpr std::chrono::milliseconds kSendRetryInterval{5};
// A keep-alive connection with no request (or a request arriving this slowly) is closed silently.
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{5000};
// A response that gets no byte accepted by the socket for this long is abandoned.
inline constexpr std::chrono::milliseconds kDefaultStallLimit{30000};
// Open connections of one run, WebSocket sessions included. A new connection beyond it (or
// beyond what the descriptor limit leaves after kDescriptorsKeptFree, counted per connection
// kind) closes a connection of the address holding the most, one not yet signed in first; it is
// itself closed when its own address already holds as many as any other.
inline constexpr std::size_t kDefaultMaxConnections = 4096;
// Descriptors left to folder scans, previews and the rest of the process however many
// connections are open, so that a normal request always finds what it needs.
inline constexpr std::size_t kDescriptorsKeptFree = 256;
// What one connection may hold at most, counted against the descriptor limit: an HTTP connection
// its socket plus, during a download, the file and its share root; a WebSocket its socket plus,
// during an upload, the folder, its share root and the temporary file.
inline constexpr std::size_t kDescriptorsPerHttpConnection = 3;
inline constexpr std::size_t kDescriptorsPerWebSocket = 4;
// Connections one client address may hold in all: requests, keep-alive and WebSockets. A browser
// uses about six per server plus one WebSocket per parallel upload; this leaves room for several
// tabs and browsers on one machine, and for the connections a burst from the same address opens
// while a browser's request is still on its way in. A new one beyond it closes that address's oldest connection
// not yet signed in, so a browser behind a flood from its own address still gets through, or is
// itself closed when all are signed in.
inline constexpr std::size_t kDefaultMaxConnectionsPerAddress = 128;
// A WebSocket connection with this many replies waiting to be sent is not read from until they
// have all gone out, so a client that sends without reading cannot grow the queue.
inline constexpr std::size_t kMaxUnsentReplies = 16;
// A WebSocket connection whose handler holds this many of its messages (see KeepMessage) is not
// read from until one is released: one handled while the next arrives.
inline constexpr std::size_t kMaxKeptMessages = 2;
// Largest WebSocket message a rule accepts unless it says otherwise.
inline constexpr std::uint64_t kDefaultMaxMessageBytes = 16 * 1024 * 1024;
// Bound on the WebSocket opening and closing handshakes, so a silent peer cannot hold up Stop().
inline constexpr std::chrono::milliseconds kWebSocketHandshakeTimeout{5000};
// An open WebSocket connection from which nothing arrives for this long is closed, unless its
// rule says otherwise.
inline constexpr std::chrono::milliseconds kDefaultWebSocketIdleTimeout{300000};
// Most bytes asked of one WebSocket read; a larger frame is read in several.
inline constexpr std::size_t kWebSocketReadBytes = 1024 * 1024;
// The first read of a message: its frame header and first bytes, before its length is known.
inline constexpr std::size_t kWebSocketFirstReadBytes = 1536;
// WebSocket message bytes one run holds in memory at once, in all: messages being read and
// those their handler keeps. A connection that needs more room than is left stops reading (its
// client's sends then wait in the network) until other connections give some back. An upload
// at full speed holds at most 4 MiB (a 1 MiB message being read, two being written and one
// buffer kept for the next), so this lets about thirty run at full speed at once, while 4,096
// connections that each hold an almost complete message can no longer take gigabytes.
inline constexpr std::size_t kDefaultMaxBufferedMessageBytes = 128 * 1024 * 1024;
// What the connections of one client address may hold of it: room for a browser's two parallel
// uploads at full speed, and a sixteenth of the whole, so that a client stalling large messages
// on every connection its address may open leaves room to the others.
inline constexpr std::size_t kDefaultMaxBufferedMessageBytesPerAddress = 8 * 1024 * 1024;

}  // namespace WebAccess::Http
