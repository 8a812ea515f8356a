#pragma once
// How plant technicians name an OPC UA server and its items.
//
// The server name configured for a workstation is either an endpoint URL (opc.tcp://host:port[/path])
// or a name looked up in the settings file OPCUA.INI: a section named like the server (letter case
// ignored) with the endpoint and, optionally, the namespace of the PLC's items and the time-outs:
//
//     [Geral]                      ; defaults for every server, URLs included
//     TempoLimiteMs=3000
//
//     [Tarvo.Esteira.1]
//     Endereco=opc.tcp://192.168.10.20:4840
//     Namespace=urn:tarvo:plc:esteira
//     TempoLimiteMs=2000           ; per request and for the connection
//     PausaReconexaoMs=1000        ; between two failed connection attempts
//
// The file is $KV_OPCUA_INI when that is set, otherwise OPCUA.INI beside the client library (the host
// program's folder), otherwise OPCUA.INI in the working folder.
#include <map>
#include <string>

namespace opcua {

struct ServerSettings {
    std::string url;
    std::string namespaceUri;  // empty: items are looked for in every namespace of the server but 0
    int timeoutMs = 3000;
    int retryPauseMs = 1000;
};

// Sections and keys of an INI text, names in lower case. Lines starting with ';' or '#' and text after
// " ;" are comments.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
IniSections parseIni(const std::string& text);

// Resolves a configured server name. False, with `error` saying why, when the name is neither a valid
// URL nor a section with a valid `Endereco`.
bool resolveServer(const std::string& name, const IniSections& ini, ServerSettings& out, std::string& error);

// The settings file's path as described above, and its sections (empty when there is no file).
std::string settingsFilePath(const std::string& libraryFolder);
IniSections loadSettings(const std::string& libraryFolder);

}  // namespace opcua
