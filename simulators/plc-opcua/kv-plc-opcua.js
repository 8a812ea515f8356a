#!/usr/bin/env node
// The conveyor PLC on a real OPC UA server: the box-ready item, the ERP's ready item and the 32 data
// items (one character code each), playing boxes from a scenario file or from commands on stdin, with the
// handshake the module expects. Events go to stdout, one line each; diagnostics go to stderr.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const readline = require("readline");
const util = require("util");

const repoRoot = path.resolve(__dirname, "..", "..");

const USAGE = `usage: node simulators/plc-opcua/kv-plc-opcua.js [options] [SCENARIO]

A conveyor PLC behind a real OPC UA server (SecurityPolicy None, anonymous identity). Its items live in
the namespace --namespace, whose index is looked up in the server's NamespaceArray (it is never 1):

  ns=<index>;s=<prefix>CaixaPronta     box-ready (slot 99), set to 1 by the PLC when a box is published
  ns=<index>;s=<prefix>ErpPronto       the ERP's ready item (slot 98): 1 = ready, 0 = busy (box taken)
  ns=<index>;s=<prefix>Dados[0..31]    one character code per item; an empty slot holds a Null value

all of them in a folder under Objects, all readable and writable. A write must carry the item's own
data type (anything else gets BadTypeMismatch).

Handshake: a box is published when the ERP's ready item is 1, box-ready is 0 and the pause since the
previous box was taken has passed: the data items get the box reading's character codes (slots beyond
its end empty), then box-ready := 1. When the ERP writes 0 to its ready item, box-ready := 0 at once:
the box is taken.

Options:
  --modules DIR        folder holding node_modules with node-opcua (default build/npm-opcua of the
                       repository; scripts/setup-opcua.sh installs it)
  --host H             address to listen on and to advertise (default 127.0.0.1)
  --port N             TCP port (default 4840; 0 = a free port chosen by the system)
  --caminho /X         resource path of the endpoint (default none: opc.tcp://H:PORT)
  --namespace URI      namespace of the items (default urn:kavro:plc:esteira)
  --prefixo P          item name prefix (default "Esteira.")
  --tipo-pronto T      data type of box-ready: Int16 (default), Boolean or String
  --tipo-dados T       data type of the data items: Int16 (default) or Byte
  --intervalo MS       pause between a box taken and the next box published (default 3000); a scenario
                       line's own pause takes its place after that box
  --ocioso MS          close a client's connection when it has sent nothing for MS (default: never)
  --vida-token MS      longest secure channel token lifetime granted (default 600000; at least 2500):
                       a client asking for more gets this and must renew in time
  --pki DIR            folder for the server's certificate store (default: a temporary folder, removed
                       at the end)
  --controle           read commands from stdin (below); the end of stdin shuts the PLC down
  --tempos             stamp the box pickup for benchmarks: "PRONTA <ns>" when box-ready becomes 1,
                       "LIDA <item> <ns>" at the first read of box-ready and of data slot 0 after that
                       (<ns>: the machine's monotonic clock in nanoseconds)
  --help               this text

Scenario (the reader-and-scale line's format), one box per line, "#" starts a comment:
  product pre-label pieces weight [stable|unstable] [pause] [temp=X] [line=X] [reader=TEXT] [vazio=N]
    box reading = product (9 digits, zero-filled) + pre-label (10) + temp (default 0) + line (default 0)
    + "%" + pieces (2 digits) + "%" + weight in grams (5 digits at least) + "g"; 12.5kg, 12,48kg and
    12620g are weights; reader=TEXT gives the whole box reading instead; vazio=N (0 to 31, may repeat)
    leaves data slot N empty for that box; the pause (4s, 500ms) comes before the next box;
    stable/unstable are accepted and ignored.
  A line may also hold a box reading as it stands, optionally followed by a pause and vazio=N.
  Errors: "line N: ..." on stderr, exit code 2. Without a scenario nothing is published until a
  "caixa" command queues a box.

Stdout, one line per event:
  PRONTO opc.tcp://H:PORT[/path] <namespace>   listening
  SESSAO ABERTA | SESSAO FECHADA               a client session created or closed
  ESCRITA <item> <value>                       a client wrote an item (value "null" for Null)
  CAIXA <n> <reading>                          box n (from 1) published; the reading as the data items
                                               hold it (empty slots left out)
  LIMPA                                        box-ready cleared after the ERP wrote 0
  FIM                                          the scenario's last box has been taken
  DERRUBADA <n>                                "derrubar" closed n client connections
  OCIOSA                                       a connection idle for --ocioso MS was closed
  PRONTA <ns> / LIDA <item> <ns>               with --tempos (see above)

Commands (--controle), one per line:
  caixa <reading>                     queue one box (or a whole scenario line)
  valor <item> <Int16|Boolean|String|Byte|Null> [value]   set an item now (the name with or without
                                      the prefix)
  derrubar                            close every client's TCP connection at once; the server stays up
  sair                                shut down, exit 0 (SIGTERM and SIGINT do the same)

Exit status: 0 after a clean shut-down, 1 when the server cannot start, 2 for bad options or scenario.
`;

// node-opcua writes its own notices with console.log: they go to stderr, stdout is the event protocol.
for (const name of ["log", "info", "warn", "debug"])
    console[name] = (...args) => process.stderr.write(util.format(...args) + "\n");
process.stdout.on("error", () => {});

function emit(line)
{
    process.stdout.write(line + "\n");
}

function fail(message, status)
{
    process.stderr.write(`kv-plc-opcua: ${message}\n`);
    process.exit(status);
}

// ---- options ---------------------------------------------------------------------------------------

function parseOptions(argv)
{
    const o = {
        modules: path.join(repoRoot, "build", "npm-opcua"),
        host: "127.0.0.1",
        port: 4840,
        caminho: "",
        namespace: "urn:kavro:plc:esteira",
        prefixo: "Esteira.",
        tipoPronto: "Int16",
        tipoDados: "Int16",
        intervalo: 3000,
        ocioso: 0,
        vidaToken: 600000,
        pki: "",
        controle: false,
        tempos: false,
        scenario: "",
    };
    const withValue = new Set(["--modules", "--host", "--port", "--caminho", "--namespace", "--prefixo",
        "--tipo-pronto", "--tipo-dados", "--intervalo", "--ocioso", "--vida-token", "--pki"]);
    const integer = (name, text, min, max) => {
        if (!/^\d+$/.test(text) || Number(text) < min || Number(text) > max)
            fail(`${name}: "${text}" must be a whole number from ${min} to ${max}`, 2);
        return Number(text);
    };
    for (let i = 0; i < argv.length; ++i) {
        let arg = argv[i];
        let value;
        const eq = arg.indexOf("=");
        if (arg.startsWith("--") && eq > 0) {
            value = arg.slice(eq + 1);
            arg = arg.slice(0, eq);
        }
        if (arg === "--help" || arg === "-h") {
            process.stdout.write(USAGE);
            process.exit(0);
        } else if (arg === "--tempos") {
            o.tempos = true;
        } else if (arg === "--controle") {
            o.controle = true;
        } else if (withValue.has(arg)) {
            if (value === undefined) {
                if (i + 1 >= argv.length)
                    fail(`${arg} needs a value (see --help)`, 2);
                value = argv[++i];
            }
            switch (arg) {
            case "--modules": o.modules = path.resolve(value); break;
            case "--host": o.host = value; break;
            case "--port": o.port = integer(arg, value, 0, 65535); break;
            case "--caminho":
                if (value !== "" && !/^\/[\x21-\x7e]*$/.test(value))
                    fail(`--caminho: "${value}" must start with "/" and hold no spaces`, 2);
                o.caminho = value === "/" ? "" : value;
                break;
            case "--namespace":
                if (value.trim() === "")
                    fail("--namespace: the namespace URI must not be empty", 2);
                o.namespace = value;
                break;
            case "--prefixo": o.prefixo = value; break;
            case "--tipo-pronto":
                if (!["Int16", "Boolean", "String"].includes(value))
                    fail(`--tipo-pronto: "${value}" is not Int16, Boolean or String`, 2);
                o.tipoPronto = value;
                break;
            case "--tipo-dados":
                if (!["Int16", "Byte"].includes(value))
                    fail(`--tipo-dados: "${value}" is not Int16 or Byte`, 2);
                o.tipoDados = value;
                break;
            case "--intervalo": o.intervalo = integer(arg, value, 0, 86400000); break;
            case "--ocioso": o.ocioso = integer(arg, value, 1, 86400000); break;
            case "--vida-token": o.vidaToken = integer(arg, value, 2500, 86400000); break;
            case "--pki": o.pki = path.resolve(value); break;
            }
        } else if (arg.startsWith("-") && arg !== "-") {
            fail(`unknown option "${arg}" (see --help)`, 2);
        } else if (o.scenario) {
            fail(`only one scenario file, not "${o.scenario}" and "${arg}"`, 2);
        } else {
            o.scenario = arg;
        }
    }
    return o;
}

// ---- scenario --------------------------------------------------------------------------------------

const SLOTS = 32;

function parseWeightGrams(text)
{
    const m = /^([-+]?\d+(?:[.,]\d+)?)(kg|g)$/i.exec(text);
    if (!m)
        throw new Error(`weight "${text}" needs its unit: grams (12500g) or kilograms (12.5kg, 12,5kg)`);
    const value = Number(m[1].replace(",", "."));
    const grams = Math.round(m[2].toLowerCase() === "g" ? value : value * 1000);
    if (grams < 0)
        throw new Error(`weight "${text}" is negative`);
    return grams;
}

function parsePause(text)
{
    const m = /^(\d+(?:[.,]\d+)?)(ms|s)?$/i.exec(text);
    if (!m)
        throw new Error(`"${text}" is not a duration (examples: 1500ms, 2s, 2.5s)`);
    const value = Number(m[1].replace(",", "."));
    const ms = Math.round((m[2] || "").toLowerCase() === "s" ? value * 1000 : value);
    if (ms > 86400000)
        throw new Error(`"${text}" is longer than a day`);
    return ms;
}

// Checks that the reading fits the data items: at most 32 characters, each code within the data type.
function checkReading(reading, tipoDados)
{
    if (reading.length === 0)
        throw new Error("the box reading is empty");
    if (reading.length > SLOTS)
        throw new Error(`the box reading "${reading}" has ${reading.length} characters; the PLC has ${SLOTS} data items`);
    const max = tipoDados === "Byte" ? 255 : 32767;
    for (const ch of reading) {
        if (ch.codePointAt(0) > max)
            throw new Error(`the character "${ch}" does not fit a ${tipoDados} data item`);
    }
}

// One box from a line (comments already removed): the scenario format, or a box reading as it stands
// followed by optional pause and vazio=N. Throws with the reason on a faulty line.
function parseBoxLine(line, tipoDados)
{
    const t = line.trim().split(/\s+/).filter((s) => s !== "");
    const box = { reading: "", pauseMs: -1, empty: new Set() };
    let rest;
    if (t.length >= 4 && /^\d+$/.test(t[0])) {
        const [produto, pre, pecas, peso] = t;
        if (produto.length > 9)
            throw new Error(`product code "${produto}" must be 1 to 9 digits`);
        if (!/^\d{1,10}$/.test(pre))
            throw new Error(`pre-label "${pre}" must be 1 to 10 digits`);
        if (!/^\d{1,2}$/.test(pecas))
            throw new Error(`pieces "${pecas}" must be 0 to 99`);
        const grams = parseWeightGrams(peso);
        let temp = "0";
        let linha = "0";
        let reader = "";
        let stability = false;
        rest = [];
        for (const tok of t.slice(4)) {
            const low = tok.toLowerCase();
            if (low === "stable" || low === "unstable") {
                if (stability)
                    throw new Error("stability given twice");
                stability = true;
            } else if (low.startsWith("temp=") || low.startsWith("line=")) {
                const v = tok.slice(5);
                if ([...v].length !== 1)
                    throw new Error(`"${tok}": one character expected`);
                if (low.startsWith("temp="))
                    temp = v;
                else
                    linha = v;
            } else if (low.startsWith("reader=")) {
                reader = tok.slice(7);
                if (!reader)
                    throw new Error("reader= needs a text");
            } else {
                rest.push(tok);
            }
        }
        box.reading = reader || produto.padStart(9, "0") + pre.padStart(10, "0") + temp + linha + "%"
            + pecas.padStart(2, "0") + "%" + String(grams).padStart(5, "0") + "g";
    } else if (t.length >= 1 && (t.length === 1 || !/^\d+$/.test(t[0]))) {
        box.reading = t[0];
        rest = t.slice(1);
    } else {
        throw new Error("expected: product pre-label pieces weight [stable|unstable] [pause] [temp=X] [line=X] "
            + "[reader=TEXT] [vazio=N], or a box reading as it stands");
    }
    let pauseSeen = false;
    for (const tok of rest) {
        const low = tok.toLowerCase();
        if (low.startsWith("vazio=")) {
            const v = tok.slice(6);
            if (!/^\d+$/.test(v) || Number(v) >= SLOTS)
                throw new Error(`"${tok}": the data slot must be 0 to ${SLOTS - 1}`);
            box.empty.add(Number(v));
        } else if (/^\d/.test(tok)) {
            if (pauseSeen)
                throw new Error("pause given twice");
            pauseSeen = true;
            box.pauseMs = parsePause(tok);
        } else {
            throw new Error(`unknown item "${tok}" (stable, unstable, a pause such as 2s, temp=X, line=X, `
                + "reader=TEXT, vazio=N)");
        }
    }
    checkReading(box.reading, tipoDados);
    return box;
}

function parseScenario(text, tipoDados)
{
    const boxes = [];
    const errors = [];
    text.split("\n").forEach((raw, i) => {
        let line = raw.replace(/\r$/, "");
        const hash = line.indexOf("#");
        if (hash >= 0)
            line = line.slice(0, hash);
        if (line.trim() === "")
            return;
        try {
            boxes.push(parseBoxLine(line, tipoDados));
        } catch (e) {
            errors.push(`line ${i + 1}: ${e.message}`);
        }
    });
    if (errors.length === 0 && boxes.length === 0)
        errors.push("the scenario has no boxes");
    return { boxes, errors };
}

// ---- the PLC ---------------------------------------------------------------------------------------

function loadToolkit(modules)
{
    const where = path.join(modules, "node_modules", "node-opcua");
    if (!fs.existsSync(path.join(where, "package.json")))
        fail(`node-opcua is not installed in ${modules} (scripts/setup-opcua.sh ${modules} installs it)`, 1);
    return require(where);
}

async function main()
{
    const o = parseOptions(process.argv.slice(2));

    let scenario = [];
    if (o.scenario) {
        let text;
        try {
            text = fs.readFileSync(o.scenario, "utf8");
        } catch (e) {
            fail(`cannot read the scenario ${o.scenario}: ${e.message}`, 2);
        }
        const { boxes, errors } = parseScenario(text, o.tipoDados);
        if (errors.length) {
            for (const e of errors)
                process.stderr.write(`${e}\n`);
            process.exit(2);
        }
        scenario = boxes;
    }

    const ua = loadToolkit(o.modules);
    const { OPCUAServer, OPCUACertificateManager, Variant, DataType, StatusCodes, SecurityPolicy,
        MessageSecurityMode } = ua;

    let pkiFolder = o.pki;
    let pkiTemporary = false;
    if (!pkiFolder) {
        pkiFolder = fs.mkdtempSync(path.join(os.tmpdir(), "kv-plc-opcua-"));
        pkiTemporary = true;
    }
    const removePki = () => {
        if (pkiTemporary) {
            pkiTemporary = false;
            fs.rmSync(pkiFolder, { recursive: true, force: true });
        }
    };
    process.on("exit", removePki);

    const wildcard = o.host === "0.0.0.0" || o.host === "::";
    const server = new OPCUAServer({
        port: o.port,
        host: o.host,
        hostname: wildcard ? undefined : o.host,
        resourcePath: o.caminho || undefined,
        securityPolicies: [SecurityPolicy.None],
        securityModes: [MessageSecurityMode.None],
        allowAnonymous: true,
        serverCertificateManager: new OPCUACertificateManager({
            rootFolder: path.join(pkiFolder, "pki"),
            automaticallyAcceptUnknownCertificate: true,
        }),
        // The transport's own inactivity time-out would drop quiet clients: --ocioso does that instead.
        timeout: 86400000,
        defaultSecureTokenLifetime: o.vidaToken,
        buildInfo: { productName: "kv-plc-opcua", manufacturerName: "kavro" },
        serverInfo: { applicationUri: "urn:kavro:plc:simulador", productUri: "urn:kavro:plc:simulador" },
    });
    await server.initialize();

    const space = server.engine.addressSpace;
    // Another namespace first, so that the items' index is not 1 and a client has to look it up.
    space.registerNamespace(o.namespace === "urn:kavro:plc:diagnostico" ? "urn:kavro:plc:diagnostico:2"
        : "urn:kavro:plc:diagnostico");
    const ns = space.registerNamespace(o.namespace);

    const typeOf = { Int16: DataType.Int16, Byte: DataType.Byte, Boolean: DataType.Boolean, String: DataType.String };
    const readyName = o.prefixo + "CaixaPronta";
    const erpName = o.prefixo + "ErpPronto";
    const dataName = (i) => `${o.prefixo}Dados[${i}]`;

    const items = new Map(); // name -> { value: Variant }
    // --tempos: the reads still to be stamped since box-ready last became 1.
    let stampPending = new Set();
    const stampPickup = () => {
        if (!o.tempos)
            return;
        stampPending = new Set([readyName, dataName(0)]);
        emit(`PRONTA ${process.hrtime.bigint()}`);
    };
    const onClientWrite = new Map();
    const folder = ns.addFolder(space.rootFolder.objects, {
        browseName: o.prefixo.replace(/\.$/, "") || "CLP",
    });
    const addItem = (name, type, initial) => {
        const item = { value: initial };
        items.set(name, item);
        ns.addVariable({
            organizedBy: folder,
            browseName: name,
            nodeId: `s=${name}`,
            dataType: type,
            accessLevel: "CurrentRead | CurrentWrite",
            userAccessLevel: "CurrentRead | CurrentWrite",
            minimumSamplingInterval: 100,
            value: {
                get: () => {
                    if (stampPending.has(name)) {
                        stampPending.delete(name);
                        emit(`LIDA ${name} ${process.hrtime.bigint()}`);
                    }
                    return item.value;
                },
                set: (variant) => {
                    item.value = new Variant({ dataType: variant.dataType, value: variant.value });
                    if (name === readyName && isOne(item.value))
                        stampPickup();
                    emit(`ESCRITA ${name} ${text(item.value)}`);
                    const after = onClientWrite.get(name);
                    if (after)
                        after(item.value);
                    return StatusCodes.Good;
                },
            },
        });
    };
    const text = (v) => (v.dataType === DataType.Null || v.value === null || v.value === undefined
        ? "null" : String(v.value));
    const nullValue = () => new Variant({ dataType: DataType.Null, value: null });
    const readyValue = (on) => {
        switch (o.tipoPronto) {
        case "Boolean": return new Variant({ dataType: DataType.Boolean, value: on });
        case "String": return new Variant({ dataType: DataType.String, value: on ? "1" : "0" });
        default: return new Variant({ dataType: DataType.Int16, value: on ? 1 : 0 });
        }
    };
    // "1" in any of the types an item may hold.
    const isOne = (v) => v.value === 1 || v.value === true || v.value === "1";
    const isZero = (v) => v.value === 0 || v.value === false || v.value === "0";

    addItem(readyName, typeOf[o.tipoPronto], readyValue(false));
    addItem(erpName, DataType.Int16, new Variant({ dataType: DataType.Int16, value: 0 }));
    for (let i = 0; i < SLOTS; ++i)
        addItem(dataName(i), typeOf[o.tipoDados], nullValue());

    // The handshake.
    const queue = scenario.slice();
    let scenarioLeft = scenario.length; // scenario boxes not yet taken
    let published = 0;
    let current = null; // the box published and not yet taken
    let nextAt = 0; // earliest time for the next box
    let timer = null;

    const publish = (box) => {
        let shown = "";
        for (let i = 0; i < SLOTS; ++i) {
            const code = i < box.reading.length && !box.empty.has(i) ? box.reading.codePointAt(i) : null;
            items.get(dataName(i)).value = code === null ? nullValue()
                : new Variant({ dataType: typeOf[o.tipoDados], value: code });
            if (code !== null)
                shown += String.fromCodePoint(code);
        }
        items.get(readyName).value = readyValue(true);
        stampPickup();
        current = box;
        emit(`CAIXA ${++published} ${shown}`);
    };
    const step = () => {
        if (timer) {
            clearTimeout(timer);
            timer = null;
        }
        if (current || queue.length === 0 || !isOne(items.get(erpName).value) || !isZero(items.get(readyName).value))
            return;
        const wait = nextAt - Date.now();
        if (wait > 0) {
            timer = setTimeout(step, wait);
            return;
        }
        publish(queue.shift());
    };
    onClientWrite.set(erpName, (v) => {
        if (v.value === 0) {
            const ready = items.get(readyName);
            if (!isZero(ready.value)) {
                ready.value = readyValue(false);
                emit("LIMPA");
            }
            if (current) {
                nextAt = Date.now() + (current.pauseMs >= 0 ? current.pauseMs : o.intervalo);
                if (current.fromScenario && --scenarioLeft === 0)
                    emit("FIM");
                current = null;
            }
        }
        step();
    });
    onClientWrite.set(readyName, () => step());
    for (const box of queue)
        box.fromScenario = true;

    server.on("create_session", () => emit("SESSAO ABERTA"));
    server.on("session_closed", () => emit("SESSAO FECHADA"));

    try {
        await server.start();
    } catch (e) {
        removePki();
        fail(`cannot listen on ${o.host}:${o.port}: ${e.message}`, 1);
    }

    // The clients' connections, for "derrubar" and the idle drop.
    const endpoint = server.endpoints[0];
    const sockets = new Map(); // socket -> { bytes, since }
    endpoint._server.on("connection", (socket) => {
        sockets.set(socket, { bytes: socket.bytesRead, since: Date.now() });
        socket.on("close", () => sockets.delete(socket));
    });
    if (o.ocioso > 0) {
        setInterval(() => {
            const now = Date.now();
            for (const [socket, seen] of sockets) {
                if (socket.bytesRead !== seen.bytes) {
                    seen.bytes = socket.bytesRead;
                    seen.since = now;
                } else if (now - seen.since >= o.ocioso) {
                    sockets.delete(socket);
                    socket.destroy();
                    emit("OCIOSA");
                }
            }
        }, Math.max(10, Math.min(200, Math.floor(o.ocioso / 5)))).unref();
    }

    let stopping = false;
    const stop = async () => {
        if (stopping)
            return;
        stopping = true;
        if (timer)
            clearTimeout(timer);
        try {
            await server.shutdown(0);
        } catch (e) {
            process.stderr.write(`kv-plc-opcua: shut-down: ${e.message}\n`);
        }
        removePki();
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);

    const hostInUrl = o.host.includes(":") ? `[${o.host}]` : o.host;
    emit(`PRONTO opc.tcp://${hostInUrl}:${endpoint.port}${o.caminho} ${o.namespace}`);
    step();

    if (!o.controle)
        return;
    const complain = (message) => process.stderr.write(`kv-plc-opcua: ${message}\n`);
    const itemName = (name) => (items.has(name) ? name : items.has(o.prefixo + name) ? o.prefixo + name : null);
    const lines = readline.createInterface({ input: process.stdin, terminal: false });
    lines.on("line", (raw) => {
        const line = raw.trim();
        if (line === "" || line.startsWith("#"))
            return;
        const [command] = line.split(/\s+/, 1);
        const rest = line.slice(command.length).trim();
        try {
            switch (command) {
            case "caixa":
                if (!rest)
                    throw new Error("caixa needs a box reading");
                queue.push(parseBoxLine(rest, o.tipoDados));
                step();
                break;
            case "valor": {
                const m = /^(\S+)\s+(\S+)(?:\s(.*))?$/.exec(rest);
                if (!m)
                    throw new Error("valor <item> <Int16|Boolean|String|Byte|Null> [value]");
                const name = itemName(m[1]);
                if (!name)
                    throw new Error(`no item "${m[1]}"`);
                items.get(name).value = variantOf(m[2], m[3] === undefined ? "" : m[3]);
                step();
                break;
            }
            case "derrubar": {
                const n = sockets.size;
                for (const socket of sockets.keys())
                    socket.destroy();
                sockets.clear();
                emit(`DERRUBADA ${n}`);
                break;
            }
            case "sair":
                stop();
                break;
            default:
                throw new Error(`unknown command "${command}" (caixa, valor, derrubar, sair)`);
            }
        } catch (e) {
            complain(e.message);
        }
    });
    lines.on("close", stop);

    function variantOf(type, value)
    {
        const v = value.trim();
        switch (type) {
        case "Null":
            return nullValue();
        case "String":
            return new Variant({ dataType: DataType.String, value });
        case "Boolean":
            if (!/^(true|false|1|0)$/i.test(v))
                throw new Error(`"${value}" is not a Boolean (true, false, 1, 0)`);
            return new Variant({ dataType: DataType.Boolean, value: /^(true|1)$/i.test(v) });
        case "Int16":
        case "Byte": {
            const [min, max] = type === "Byte" ? [0, 255] : [-32768, 32767];
            if (!/^[-+]?\d+$/.test(v) || Number(v) < min || Number(v) > max)
                throw new Error(`"${value}" is not a ${type} (${min} to ${max})`);
            return new Variant({ dataType: typeOf[type], value: Number(v) });
        }
        default:
            throw new Error(`unknown type "${type}" (Int16, Boolean, String, Byte, Null)`);
        }
    }
}

if (require.main === module)
    main().catch((e) => fail(e && e.stack ? e.stack : String(e), 1));
else
    module.exports = { parseScenario, parseBoxLine };
