// Drives `tactory mcp` with the official MCP TypeScript SDK client over stdio, the way a host agent
// does. The SDK validates every result it receives (initialize, tools/list, tools/call) against its
// own schemas, so any shape it does not accept fails this script. A second session runs on the
// small simulated desktop of the unit tests, where list_apps and get_app_state give real results.
//
// Usage: node client.mjs <path to the tactory binary>

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import { check, finish } from "./checks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
if (!binary) {
  console.error("usage: node client.mjs <tactory binary>");
  process.exit(2);
}

// TACTORY_SDK_FORWARD=1 sends the sessions through the app agent instead of running them in the
// process the SDK starts (the caller gives the agent a socket directory of its own).
const proxySetting = process.env.TACTORY_SDK_FORWARD === "1" ? {} : { TACTORY_DISABLE_APP_AGENT_PROXY: "1" };

const expectedTools = JSON.parse(readFileSync(join(here, "expected-tools.json"), "utf8")).tools;
const expectedInstructions = readFileSync(join(here, "expected-instructions.txt"), "utf8");

const transport = new StdioClientTransport({
  command: binary,
  args: ["mcp"],
  env: { ...process.env, ...proxySetting, TACTORY_VISUAL_CURSOR: "0" },
  stderr: "inherit",
});
const client = new Client({ name: "tactory-sdk-check", version: "1.0.0" });
const protocolErrors = [];
client.onerror = (error) => protocolErrors.push(error);

const timeout = { timeout: 20000 };

await check("initialize handshake", async () => {
  await client.connect(transport, timeout);
  assert.deepEqual(client.getServerVersion(), { name: "tactory", version: "0.3.5" });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  // This session runs on the machine's own desktop, whose texts speak of it; the simulated session
  // below holds the specified instructions and definitions exactly.
  assert.match(client.getInstructions(), /Linux desktop/);
});

await check("ping", async () => {
  assert.deepEqual(await client.ping(timeout), {});
});

await check("tools/list gives the nine tools", async () => {
  const { tools } = await client.listTools({}, timeout);
  assert.deepEqual(
    tools.map((tool) => tool.name),
    ["click", "drag", "get_app_state", "list_apps", "perform_secondary_action", "press_key", "scroll", "set_value", "type_text"],
  );
});

await check("list_apps answers with a tool result", async () => {
  const result = await client.callTool({ name: "list_apps", arguments: {} }, undefined, timeout);
  assert.ok(Array.isArray(result.content) && result.content.length > 0);
  assert.equal(typeof result.isError, "boolean");
  for (const item of result.content) assert.ok(item.type === "text" || item.type === "image");
});

await check("get_app_state without app comes back as an error result", async () => {
  const result = await client.callTool({ name: "get_app_state", arguments: { unknown: 1 } }, undefined, timeout);
  assert.deepEqual(result, { content: [{ type: "text", text: "Missing required argument: app" }], isError: true });
});

await check("an unknown tool comes back as an error result", async () => {
  const result = await client.callTool({ name: "zoom", arguments: {} }, undefined, timeout);
  assert.deepEqual(result, { content: [{ type: "text", text: 'unsupportedTool("zoom")' }], isError: true });
});

await check("out-of-range numbers come back as error results", async () => {
  const result = await client.callTool(
    { name: "get_app_state", arguments: { app: "Nothing", max_tree_nodes: 1e300 } },
    undefined,
    timeout,
  );
  assert.deepEqual(result, {
    content: [{ type: "text", text: 'invalidArguments("max_tree_nodes is outside the supported integer range")' }],
    isError: true,
  });
});

await check("turn-ended notification is accepted and the session goes on", async () => {
  await client.notification({ method: "notifications/turn-ended" });
  assert.deepEqual(await client.ping(timeout), {});
});

await check("no protocol errors on the client side", async () => {
  assert.deepEqual(protocolErrors.map(String), []);
});

await client.close();

// A second session on the small simulated desktop of the unit tests: real results with an image.
const simulated = new Client({ name: "tactory-sdk-check", version: "1.0.0" });
simulated.onerror = (error) => protocolErrors.push(error);
await check("simulated desktop session connects", async () => {
  await simulated.connect(
    new StdioClientTransport({
      command: binary,
      args: ["mcp"],
      env: {
        ...process.env,
        ...proxySetting,
        TACTORY_VISUAL_CURSOR: "0",
        TACTORY_SIM_DESKTOP: join(here, "..", "desktops", "tiny.json"),
      },
      stderr: "inherit",
    }),
    timeout,
  );
});

await check("the simulated session gives the specified instructions and the nine tools as defined", async () => {
  assert.equal(simulated.getInstructions(), expectedInstructions);
  const { tools } = await simulated.listTools({}, timeout);
  assert.deepEqual(tools, expectedTools);
});

await check("list_apps lists the simulated apps", async () => {
  const result = await simulated.callTool({ name: "list_apps", arguments: {} }, undefined, timeout);
  assert.equal(result.isError, false);
  assert.equal(result.content.length, 1);
  assert.match(result.content[0].text, /^Notes — com\.example\.notes \[/);
});

await check("get_app_state returns the state text and a PNG screenshot", async () => {
  const result = await simulated.callTool({ name: "get_app_state", arguments: { app: "Notes" } }, undefined, timeout);
  assert.equal(result.isError, false);
  assert.deepEqual(
    result.content.map((item) => item.type),
    ["text", "image"],
  );
  assert.match(result.content[0].text, /^App=com\.example\.notes \(pid 101\)\n/);
  assert.equal(result.content[1].mimeType, "image/png");
  const png = Buffer.from(result.content[1].data, "base64");
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});

await check("no protocol errors in the simulated session", async () => {
  assert.deepEqual(protocolErrors.map(String), []);
});

await simulated.close();
finish();
