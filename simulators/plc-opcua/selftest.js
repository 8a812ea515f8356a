#!/usr/bin/env node
// Self-check of the PLC simulator: starts it on a free port, then plays the ERP's side with node-opcua's
// own client (namespace looked up, browse, reads, the handshake for three boxes, a write of the wrong
// type) and checks the simulator's stdout lines; then the connection drops ("derrubar", --ocioso).
//   node simulators/plc-opcua/selftest.js [--modules DIR]
"use strict";

const assert = require("assert");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const util = require("util");
const { spawn } = require("child_process");

for (const name of ["log", "info", "warn", "debug"])
    console[name] = (...args) => process.stderr.write(util.format(...args) + "\n");

const simulator = path.join(__dirname, "kv-plc-opcua.js");
let modules = path.resolve(__dirname, "..", "..", "build", "npm-opcua");
const i = process.argv.indexOf("--modules");
if (i > 0 && process.argv[i + 1])
    modules = path.resolve(process.argv[i + 1]);
const ua = require(path.join(modules, "node_modules", "node-opcua"));
const { OPCUAClient, OPCUACertificateManager, AttributeIds, DataType, StatusCodes, MessageSecurityMode,
    SecurityPolicy } = ua;

const work = fs.mkdtempSync(path.join(os.tmpdir(), "kv-plc-selftest-"));
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));

// The simulator as a child, its stdout lines collected; waitFor() resolves on the first line matching.
function start(args, scenarioText)
{
    const argv = [simulator, "--modules", modules, "--port", "0", "--controle", ...args];
    if (scenarioText !== undefined) {
        const file = path.join(work, `scenario-${Date.now()}.txt`);
        fs.writeFileSync(file, scenarioText);
        argv.push(file);
    }
    const child = spawn(process.execPath, argv, { stdio: ["pipe", "pipe", "pipe"] });
    const sim = { child, lines: [], waiters: [], stderr: "" };
    let pending = "";
    child.stdout.on("data", (chunk) => {
        pending += chunk;
        let nl;
        while ((nl = pending.indexOf("\n")) >= 0) {
            const line = pending.slice(0, nl);
            pending = pending.slice(nl + 1);
            sim.lines.push(line);
            sim.waiters = sim.waiters.filter((w) => !(w.re.test(line) && (w.resolve(line), true)));
        }
    });
    child.stderr.on("data", (chunk) => (sim.stderr += chunk));
    sim.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    sim.waitFor = (re, ms = 10000) => {
        const seen = sim.lines.find((l) => re.test(l));
        if (seen)
            return Promise.resolve(seen);
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`no line ${re} within ${ms} ms; stdout:\n${sim.lines.join("\n")}\nstderr:\n${sim.stderr}`)), ms);
            sim.waiters.push({ re, resolve: (l) => { clearTimeout(timer); resolve(l); } });
        });
    };
    sim.send = (line) => child.stdin.write(line + "\n");
    return sim;
}

async function ready(sim)
{
    const m = /^PRONTO (\S+) (\S+)$/.exec(await sim.waitFor(/^PRONTO /));
    return { url: m[1], namespace: m[2] };
}

async function handshakeRun()
{
    const scenario = [
        "000012345 0000001101 12 12.5kg temp=T line=1 200ms",
        "000023456 1102 6 8,25kg stable temp=T line=1 vazio=3",
        "0000345670000001103T1%01%05400g",
    ].join("\n");
    const sim = start(["--intervalo", "100"], scenario);
    const { url, namespace } = await ready(sim);

    const client = OPCUAClient.create({
        endpointMustExist: false,
        securityMode: MessageSecurityMode.None,
        securityPolicy: SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0 },
        clientCertificateManager: new OPCUACertificateManager({ rootFolder: path.join(work, "client-pki") }),
    });
    await client.connect(url);
    const session = await client.createSession();
    await sim.waitFor(/^SESSAO ABERTA$/);

    const nsArray = (await session.read({ nodeId: "i=2255", attributeId: AttributeIds.Value })).value.value;
    const ns = nsArray.indexOf(namespace);
    assert(ns > 1, `namespace index ${ns} of ${namespace} in ${nsArray}`);
    const id = (name) => `ns=${ns};s=Esteira.${name}`;

    // Objects -> the folder -> the 34 items.
    const objects = await session.browse("i=85");
    const folder = objects.references.find((r) => r.browseName.name === "Esteira");
    assert(folder, "folder Esteira under Objects");
    const inFolder = (await session.browse(folder.nodeId)).references.map((r) => r.nodeId.toString());
    for (const name of ["CaixaPronta", "ErpPronto", "Dados[0]", "Dados[31]"])
        assert(inFolder.includes(id(name)), `${id(name)} in the folder: ${inFolder}`);

    const read = async (name) => (await session.read({ nodeId: id(name), attributeId: AttributeIds.Value })).value;
    const write = (name, dataType, value) =>
        session.write({ nodeId: id(name), attributeId: AttributeIds.Value, value: { value: { dataType, value } } });

    assert.strictEqual((await read("CaixaPronta")).value, 0);
    assert.strictEqual((await read("Dados[0]")).dataType, DataType.Null);
    assert.strictEqual((await write("ErpPronto", DataType.String, "1")), StatusCodes.BadTypeMismatch);
    assert.strictEqual((await write("ErpPronto", DataType.Int32, 1)), StatusCodes.BadTypeMismatch);

    const readings = [];
    for (let n = 1; n <= 3; ++n) {
        assert.strictEqual(await write("ErpPronto", DataType.Int16, 1), StatusCodes.Good);
        const deadline = Date.now() + 5000;
        while ((await read("CaixaPronta")).value !== 1)
            assert(Date.now() < deadline, `box ${n} not published`);
        let reading = "";
        for (let slot = 0; slot < 32; ++slot) {
            const v = await read(`Dados[${slot}]`);
            if (v.dataType !== DataType.Null)
                reading += String.fromCharCode(v.value);
        }
        readings.push(reading);
        assert.strictEqual(await write("ErpPronto", DataType.Int16, 0), StatusCodes.Good);
        assert.strictEqual((await read("CaixaPronta")).value, 0, "box-ready cleared on the ERP's 0");
    }
    assert.deepStrictEqual(readings, [
        "0000123450000001101T1%12%12500g",
        "000234560000001102T1%06%08250g", // slot 3 empty: the reading is one character shorter
        "0000345670000001103T1%01%05400g",
    ]);
    await sim.waitFor(/^FIM$/);
    const caixas = sim.lines.filter((l) => l.startsWith("CAIXA "));
    assert.deepStrictEqual(caixas, readings.map((r, k) => `CAIXA ${k + 1} ${r}`));
    assert.strictEqual(sim.lines.filter((l) => l === "LIMPA").length, 3);
    assert(sim.lines.includes("ESCRITA Esteira.ErpPronto 1"));

    // A box queued by command, then box-ready forced to a text: no further box while it is not 0.
    sim.send("valor CaixaPronta String True");
    sim.send("caixa 0000456780000001104T1%08%24800g");
    await write("ErpPronto", DataType.Int16, 1);
    await new Promise((r) => setTimeout(r, 300));
    assert.strictEqual((await read("CaixaPronta")).value, "True");
    assert(!sim.lines.some((l) => l.startsWith("CAIXA 4")), "no box over a box-ready of True");
    sim.send("valor CaixaPronta Int16 0");
    await sim.waitFor(/^CAIXA 4 0000456780000001104T1%08%24800g$/);

    await session.close();
    await sim.waitFor(/^SESSAO FECHADA$/);
    await client.disconnect();

    // "derrubar" closes a connection the server holds.
    const socket = net.connect(Number(/:(\d+)$/.exec(url)[1]), "127.0.0.1");
    await new Promise((r) => socket.on("connect", r));
    await new Promise((r) => setTimeout(r, 100));
    const closed = new Promise((r) => socket.on("close", r));
    sim.send("derrubar");
    await sim.waitFor(/^DERRUBADA [1-9]/);
    await closed;

    sim.send("sair");
    assert.strictEqual(await sim.exited, 0);
}

async function idleRun()
{
    const sim = start(["--ocioso", "300"]);
    const { url } = await ready(sim);
    const socket = net.connect(Number(/:(\d+)$/.exec(url)[1]), "127.0.0.1");
    const t0 = Date.now();
    await new Promise((r) => socket.on("close", r));
    const took = Date.now() - t0;
    assert(took >= 250, `idle connection closed after ${took} ms`);
    await sim.waitFor(/^OCIOSA$/);
    sim.child.kill("SIGTERM");
    assert.strictEqual(await sim.exited, 0);
}

async function badScenarioRun()
{
    const sim = start([], "000012345 0000001101 12 12.5\n0000123450000001101T1%12%12500g000000000000\n");
    const code = await sim.exited;
    assert.strictEqual(code, 2);
    assert(/^line 1: weight "12.5" needs its unit/m.test(sim.stderr), sim.stderr);
    assert(/^line 2: the box reading .* has 43 characters/m.test(sim.stderr), sim.stderr);
}

// The demo PLC scenario feeds the same ten boxes as the stand-in library's demo file, then its own two.
async function demoScenario()
{
    const { parseScenario } = require(simulator);
    const repo = path.resolve(__dirname, "..", "..");
    const { boxes, errors } = parseScenario(fs.readFileSync(path.join(repo, "simulators/scenarios/plc-demo.txt"), "utf8"), "Int16");
    assert.deepStrictEqual(errors, []);
    const stand_in = fs.readFileSync(path.join(repo, "simulators/plc/plc-caixas.txt"), "utf8")
        .split("\n").filter((l) => l.trim() && !l.startsWith("#"));
    assert.deepStrictEqual(boxes.slice(0, 10).map((b) => b.reading), stand_in);
    assert.strictEqual(boxes.length, 12);
}

(async () => {
    for (const [name, run] of [["demo scenario", demoScenario], ["handshake", handshakeRun], ["idle drop", idleRun],
        ["bad scenario", badScenarioRun]]) {
        await run();
        process.stdout.write(`ok: ${name}\n`);
    }
    process.stdout.write("selftest passed\n");
    process.exit(0);
})().catch((e) => {
    process.stderr.write(`selftest FAILED: ${e.stack || e}\n`);
    process.exit(1);
});
