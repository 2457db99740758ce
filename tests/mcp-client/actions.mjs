// The action tools through `tactory mcp` with the official MCP TypeScript SDK client, on a small
// simulated desktop whose event log records every event, action and write with its route: a click
// by element index changes what the next get_app_state shows, set_value, type_text and press_key
// land in the log, and each tool's main refusal comes back as an error result.
//
// Usage: node actions.mjs <path to the tactory binary>

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import { check, finish } from "./checks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.argv[2];
if (!binary) {
  console.error("usage: node actions.mjs <tactory binary>");
  process.exit(2);
}

const scratch = mkdtempSync(join(tmpdir(), "tactory-actions-"));
const eventLog = join(scratch, "events.jsonl");
const client = new Client({ name: "tactory-actions-check", version: "1.0.0" });
const protocolErrors = [];
client.onerror = (error) => protocolErrors.push(error);
const timeout = { timeout: 20000 };
const call = (name, args) => client.callTool({ name, arguments: args }, undefined, timeout);
const events = () =>
  readFileSync(eventLog, "utf8")
    .split("\n")
    .filter((line) => line.length > 0)
    .map((line) => JSON.parse(line));
const indexOf = (text, pattern) => {
  const found = text.match(new RegExp(`^\\s*(\\d+) ${pattern}`, "m"));
  assert.ok(found, `no line matches ${pattern} in:\n${text}`);
  return found[1];
};
const errorResult = (text) => ({ content: [{ type: "text", text }], isError: true });

await client.connect(
  new StdioClientTransport({
    command: binary,
    args: ["mcp"],
    env: {
      ...process.env,
      TACTORY_DISABLE_APP_AGENT_PROXY: "1",
      TACTORY_VISUAL_CURSOR: "0",
      TACTORY_SIM_DESKTOP: join(here, "..", "desktops", "actions.json"),
      TACTORY_SIM_EVENT_LOG: eventLog,
    },
    stderr: "inherit",
  }),
  timeout,
);

let state = "";
await check("an element index refers to a state this session received", async () => {
  const result = await call("click", { app: "Notes", element_index: "2" });
  assert.deepEqual(
    result,
    errorResult(
      "element_index refers to a state of Notes that this session has not received. Call get_app_state for Notes first, then use the element indexes it shows.",
    ),
  );
  state = (await call("get_app_state", { app: "Notes" })).content[0].text;
});

await check("a click by element index changes what the next get_app_state shows", async () => {
  const done = indexOf(state, "check box Done Value: off");
  const result = await call("click", { app: "Notes", element_index: done });
  assert.equal(result.isError, false);
  assert.deepEqual(result.content.map((item) => item.type), ["text", "image"]);
  assert.match(result.content[0].text, /check box Done Value: on/);
  const next = (await call("get_app_state", { app: "Notes" })).content[0].text;
  assert.match(next, /check box Done Value: on/);
  const action = events().find((event) => event.kind === "action" && event.element === "101/done");
  assert.deepEqual([action.route, action.action, action.error], ["accessibility", "AXPress", 0]);
  state = next;
});

await check("set_value writes the value", async () => {
  const field = indexOf(state, "text field");
  const result = await call("set_value", { app: "Notes", element_index: field, value: "hello" });
  assert.equal(result.isError, false);
  assert.match(result.content[0].text, /Value: hello/);
  const write = events().findLast((event) => event.kind === "setAttribute" && event.element === "101/title");
  assert.deepEqual([write.route, write.attribute, write.value, write.error], ["accessibility", "AXValue", "hello", 0]);
});

await check("type_text types into the focused field after what it holds", async () => {
  const result = await call("type_text", { app: "Notes", text: " world" });
  assert.equal(result.isError, false);
  const write = events().findLast((event) => event.kind === "setAttribute" && event.attribute === "AXValue");
  assert.equal(write.value, "hello world");
  assert.match(result.content[0].text, /Value: hello world/);
});

await check("press_key posts the combination to the app", async () => {
  const before = events().length;
  const result = await call("press_key", { app: "Notes", key: "cmd+a" });
  assert.equal(result.isError, false);
  const keys = events()
    .slice(before)
    .filter((event) => event.kind === "key")
    .map((event) => [event.route, event.pid, event.keyCode, event.down, event.flags]);
  assert.deepEqual(keys, [
    ["app", 101, 55, true, 0x100000],
    ["app", 101, 0, true, 0x100000],
    ["app", 101, 0, false, 0x100000],
    ["app", 101, 55, false, 0x100000],
  ]);
});

await check("scroll and drag reach the app", async () => {
  state = (await call("get_app_state", { app: "Notes" })).content[0].text;
  const list = indexOf(state, "scroll area");
  const scrolled = await call("scroll", { app: "Notes", direction: "down", element_index: list, pages: 1 });
  assert.match(scrolled.content[0].text, /Items, scrolled/);
  const dragged = await call("drag", { app: "Notes", from_x: 20, from_y: 120, to_x: 200, to_y: 120 });
  assert.deepEqual(dragged.content.map((item) => item.type), ["text", "text", "image"]);
  assert.match(dragged.content[1].text, /^Drag delivered via app_post: /);
});

await check("each tool's main refusal is an error result", async () => {
  const field = indexOf(state, "text field");
  const done = indexOf(state, "check box Done");
  const refusals = [
    ["click", { app: "Notes" }, 'invalidArguments("click requires either element_index or x/y")'],
    ["click", { app: "Notes", element_index: "99" }, "invalidArguments(\"unknown element_index '99'\")"],
    ["scroll", { app: "Notes", direction: "sideways", element_index: field }, "Invalid scroll direction: sideways"],
    ["drag", { app: "Notes", from_x: 1, from_y: 2, to_x: 3 }, "Missing required argument: to_y"],
    ["set_value", { app: "Notes", element_index: done, value: "1" }, "Cannot set a value for an element that is not settable"],
    ["perform_secondary_action", { app: "Notes", element_index: field, action: "Fly" }, `Fly is not a valid secondary action for ${field}`],
    ["press_key", { app: "Notes", key: "cmd+nope" }, "invalidArguments(\"unsupported key 'cmd+nope'\")"],
    [
      "type_text",
      { app: "Viewer", text: "x" },
      "type_text requires a focused editable text element. Click a text entry area first, or use set_value on a settable text element.",
    ],
  ];
  for (const [tool, args, text] of refusals) assert.deepEqual(await call(tool, args), errorResult(text), tool);
});

await check("no protocol errors", async () => {
  assert.deepEqual(protocolErrors.map(String), []);
});

await client.close();
rmSync(scratch, { recursive: true, force: true });
finish();
