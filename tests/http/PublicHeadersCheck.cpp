// Compiles the public headers of the HTTP layer and its test client on their own: the rest of
// the tree includes them, and they must not drag Boost in.
#include "web/http/Application.h"
#include "web/http/HeaderList.h"
#include "web/http/Limits.h"
#include "web/http/Middleware.h"
#include "web/http/QueryString.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/http/StreamedBody.h"
#include "web/http/WebSocket.h"
#include "web/http/testing/HttpTestClient.h"
#include "web/http/testing/WebSocketTestClient.h"

// The Windows build reads Asio's configuration, and with it Boost's, before every file; the
// headers are the same on both systems, so there the libraries' own versions tell.
#if (defined(BOOST_VERSION) && !defined(_WIN32)) || defined(BOOST_ASIO_VERSION) || defined(BOOST_BEAST_VERSION)
#error "A public header of web/http includes Boost"
#endif
