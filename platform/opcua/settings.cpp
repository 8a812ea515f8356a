/*
 * Turns a configured server name into connection settings. A path is picked for the INI file, its
 * text is parsed into lower-cased sections and keys, and the name is resolved against that map in
 * layers: built-in defaults, then the Geral section, then the server's own section. Nothing is
 * kept between calls, so an edited file takes effect once it is loaded again.
 */
#include "settings.h"

#include "client.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace opcua {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // non-ASCII bytes have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Cuts every byte up to 32, which includes the '\r' that a file read in binary mode leaves at each
// line's end. Without the casts, UTF-8 bytes could compare as negative and be cut too.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (unsigned char)s[a] <= 32) ++a;
    while (b > a && (unsigned char)s[b - 1] <= 32) --b;
    return s.substr(a, b - a);
}

bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int intSetting(const std::map<std::string, std::string>& s, const char* key, int fallback, int lo, int hi) {
    const auto it = s.find(key);
    if (it == s.end()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    // The whole value must be a number: "2000ms" or an empty text gives the fallback. A number out
    // of range is moved to the nearest limit instead, so 50 with lo = 100 gives 100.
    if (end == it->second.c_str() || *end) return fallback;
    return int(std::clamp<long>(v, lo, hi));
}

// A missing key keeps what `out` already holds, so a second call with another section overrides
// only the keys that section has.
void apply(const std::map<std::string, std::string>& s, ServerSettings& out) {
    if (auto it = s.find("namespace"); it != s.end()) out.namespaceUri = it->second;
    out.timeoutMs = intSetting(s, "tempolimitems", out.timeoutMs, 100, 600000);
    out.retryPauseMs = intSetting(s, "pausareconexaoms", out.retryPauseMs, 0, 600000);
}

}  // namespace

IniSections parseIni(const std::string& text) {
    IniSections r;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            section = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // Creates the section even when no key follows, so a lookup can find it.
            r[section];
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (const auto c = value.find(" ;"); c != std::string::npos) value = value.substr(0, c);
        // A repeated key keeps its last value, and a repeated heading adds to the same section.
        r[section][lower(trim(line.substr(0, eq)))] = trim(value);
    }
    return r;
}

bool resolveServer(const std::string& name, const IniSections& ini, ServerSettings& out, std::string& error) {
    out = ServerSettings();
    if (auto g = ini.find("geral"); g != ini.end()) apply(g->second, out);
    const std::string n = trim(name);
    EndpointAddress a;
    if (parseEndpointUrl(n, a)) {
        out.url = n;
        return true;
    }
    const auto s = ini.find(lower(n));
    // Keys written before the first heading are stored under an empty section name, which an empty
    // server name would otherwise match.
    if (n.empty() || s == ini.end()) {
        error = "servidor OPC \"" + n + "\" não é um endereço opc.tcp:// nem uma seção do arquivo OPCUA.INI";
        return false;
    }
    apply(s->second, out);
    const auto e = s->second.find("endereco");
    if (e == s->second.end() || !parseEndpointUrl(e->second, a)) {
        error = "a seção \"" + n + "\" do arquivo OPCUA.INI não tem um Endereco opc.tcp:// válido";
        return false;
    }
    out.url = e->second;
    return true;
}

std::string settingsFilePath(const std::string& libraryFolder) {
    // Returned without checking that the file exists: a wrong path here gives empty settings, not
    // a try at the next place.
    if (const char* env = std::getenv("KV_OPCUA_INI"); env && *env) return env;
    const std::string beside = libraryFolder + "/OPCUA.INI";
    if (fileExists(beside)) return beside;
    return "OPCUA.INI";
}

IniSections loadSettings(const std::string& libraryFolder) {
    std::ifstream f(settingsFilePath(libraryFolder), std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return parseIni(s.str());
}

}  // namespace opcua
