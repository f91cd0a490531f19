/*
 * Treats a folder as a small key-value store in which each key is a file and its content the
 * value. The member functions pass their own path to the free functions, which do the reading and
 * writing. An owning object creates the folder and removes it again at its end.
 */
#include "utilities/Dir.hpp"

#include <utility>

#include "log/Log.hpp"

Dir::Dir(Path path, bool owner) : m_path(std::move(path)), m_owner(owner) {
    if (!m_owner)
        return;
    LIB_ASSERT(m_path.exists() == false);
    m_path.createDirectories();
    m_path.updateType();
}

Dir::~Dir() {
    if (m_owner)
        m_path.remove();
}

Path Dir::keyPath(std::string_view key) const {
    // Joining an absolute key would drop the folder: "/a" joined with "/b" gives "/b".
    if (!LIB_ASSERT(key.empty() || key.front() != '/'))
        return Path();
    return m_path.join(key, Path::type_e::file);
}

uint32_t Dir::readKey(std::string_view key, std::string &out) const {
    return dir_readKey(m_path, key, out);
}

uint32_t Dir::writeKey(std::string_view key, std::string_view value) const {
    return dir_writeKey(m_path, key, value);
}

uint32_t dir_readKey(const Path &folder, std::string_view key, std::string &out) {
    out.clear();
    if (!LIB_ASSERT(key.empty() || key.front() != '/'))
        return eErr_flag_invalid;
    return folder.join(key, Path::type_e::file).read(out);
}

uint32_t dir_writeKey(const Path &folder, std::string_view key, std::string_view value) {
    if (!LIB_ASSERT(key.empty() || key.front() != '/'))
        return eErr_flag_invalid;
    const uint32_t result = folder.join(key, Path::type_e::file).write(value);
    // Path::write gives this flag when the content could not be written in full or synced.
    if (result == eErr_flag_failed)
        lib_assertFailed("fileLen == val.size()", __FILE__, __LINE__);
    return result;
}
