/*
 * Maps the first word of a request line to its handler and passes on the remaining words. The
 * handlers sit in one table under a mutex; registering a verb again replaces its handler. Empty
 * lines, unknown verbs and standard exceptions from a handler become answers that start with
 * "error ".
 */
#include "sim/ControlServer.hpp"

#include <sstream>

namespace sim {

void ControlServer::registerCommand(std::string verb, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers[std::move(verb)] = std::move(handler);
}

ControlServer::Handler ControlServer::handler(const std::string &verb) const {
    std::lock_guard lock(m_mutex);
    auto it = m_handlers.find(verb);
    return it == m_handlers.end() ? Handler() : it->second;
}

std::string ControlServer::execute(const std::string &line) const {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty request";
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_handlers.find(words.front());
        if (it == m_handlers.end())
            return "error unknown command " + words.front();
        // Copied so that the handler runs with the mutex free: a slow one holds up no other
        // request or registration.
        handler = it->second;
    }
    words.erase(words.begin());
    try {
        return handler(words);
    } catch (const std::exception &e) {
        return std::string("error ") + e.what();
    }
}

std::vector<std::string> ControlServer::verbs() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const auto &[verb, handler] : m_handlers)
        result.push_back(verb);
    return result;
}

} // namespace sim
