// The compiled parts of Boost.Asio and Boost.Beast (reactor, sockets, error
// categories, the websocket handshake's hashing, permessage-deflate), built
// once here rather than inline in every source that uses them: the service
// is built with BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION (CMakeLists.txt). WsServer.cpp keeps only
// its own instantiations, and the two compile side by side.
#include <utility> // before Boost.Asio: its coroutine header needs std::exchange

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
