// The fixture app through `tactory mcp` with the official MCP TypeScript SDK client, on a live
// headless desktop where TactoryFixture runs: get_app_state renders the elements it publishes,
// each tool's command reaches it and changes its next state, every fixture refusal answers its
// message, and the app's window is never deactivated nor loses the keyboard focus.
//
// Usage: node fixture.mjs <tactory binary> <state file> [--expect-active]
// The desktop's variables (DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR ...) come from the
// environment; --expect-active says a window manager has made the fixture's window active.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import { check, finish } from "./checks.mjs";

const [binary, stateFile, ...flags] = process.argv.slice(2);
if (!binary || !stateFile) {
  console.error("usage: node fixture.mjs <tactory binary> <state file> [--expect-active]");
  process.exit(2);
}
const expectActive = flags.includes("--expect-active");

const app = "TactoryFixture";
const published = () => JSON.parse(readFileSync(stateFile, "utf8"));
const client = new Client({ name: "tactory-fixture-check", version: "1.0.0" });
const timeout = { timeout: 30000 };
const call = (name, args) => client.callTool({ name, arguments: { app, ...args } }, undefined, timeout);
const textOf = (result) => result.content.find((item) => item.type === "text")?.text ?? "";
const errorResult = (text) => ({ content: [{ type: "text", text }], isError: true });
// The number of the line that shows the element with this identifier.
const indexOf = (text, identifier) => {
  const found = text.match(new RegExp(`^\\s*(\\d+) .* ID: ${identifier}( |$)`, "m"));
  assert.ok(found, `no line shows ${identifier} in:\n${text}`);
  return found[1];
};
const lineOf = (text, identifier) => text.split("\n").find((line) => line.includes(` ID: ${identifier} `)) ?? "";

// An action answers the state the fixture published after the command. The fixture applies a
// command within milliseconds, but the answer is read after a fixed pause: on a loaded machine the
// state may come later, so a state that does not show the change yet is read again, for up to 10 s.
async function expectState(result, identifier, pattern) {
  assert.ok(!result.isError, textOf(result));
  let text = textOf(result);
  for (let attempt = 0; attempt < 100 && !pattern.test(lineOf(text, identifier)); attempt += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    text = textOf(await call("get_app_state", {}));
  }
  assert.match(lineOf(text, identifier), pattern, text);
  return text;
}

await client.connect(
  new StdioClientTransport({
    command: binary,
    args: ["mcp"],
    env: { ...process.env, TACTORY_DISABLE_APP_AGENT_PROXY: "1" },
    stderr: "inherit",
  }),
  timeout,
);

let state = "";
await check("get_app_state renders every element the fixture publishes", async () => {
  const result = await call("get_app_state", {});
  state = textOf(result);
  const lines = state.split("\n");
  assert.equal(lines[1], 'Window: "TactoryFixture", App: TactoryFixture.');
  const { elements } = published();
  assert.ok(elements.length >= 15, `only ${elements.length} elements published`);
  for (const element of elements) {
    const id = element.identifier ? ` ID: ${element.identifier}` : "";
    const line = lines.find((l) => l.trimStart().startsWith(`${element.index} ${element.role}`) && l.includes(id));
    assert.ok(line, `no line for ${JSON.stringify(element)} in:\n${state}`);
    assert.match(line, element.index === 0 ? /^0 / : /^ {4}\d+ /);
    const f = element.frame;
    assert.ok(line.endsWith(` Frame: x=${Math.trunc(f.x)}, y=${Math.trunc(f.y)}, w=${Math.trunc(f.width)}, h=${Math.trunc(f.height)}`), line);
  }
  assert.equal(result.content.length, 1, "a fixture state has no screenshot");
});

await check("click by element presses the Increment button", async () => {
  const result = await call("click", { element_index: indexOf(state, "fixture-button-increment") });
  state = await expectState(result, "fixture-counter", /Value: Count: 1 /);
});

await check("click by point toggles the check box under it", async () => {
  const { elements } = published();
  const box = elements.find((e) => e.identifier === "fixture-checkbox").frame;
  const result = await call("click", { x: box.x + box.width / 2, y: box.y + box.height / 2 });
  state = await expectState(result, "fixture-checkbox", /Value: on /);
});

await check("drag on the pad draws a stroke from start to end", async () => {
  const pad = published().elements.find((e) => e.identifier === "fixture-drag-pad").frame;
  const result = await call("drag", { from_x: pad.x + 10, from_y: pad.y + 20, to_x: pad.x + 150, to_y: pad.y + 90 });
  assert.equal(result.content.length, 1, "a fixture drag carries no delivery note");
  state = await expectState(result, "fixture-drag-pad", /Value: Dragged from \(10, 20\) to \(150, 90\) \(1 drags\) /);
});

await check("type_text appends to the text input", async () => {
  let result = await call("type_text", { text: "Ada" });
  state = await expectState(result, "fixture-input", /Value: Ada /);
  result = await call("type_text", { text: " Lovelace ✓" });
  state = await expectState(result, "fixture-input", /Value: Ada Lovelace ✓ /);
});

await check("press_key reaches the key capture area", async () => {
  const result = await call("press_key", { key: "cmd+shift+a" });
  state = await expectState(result, "fixture-key-capture", /Value: Last key: cmd\+shift\+a \(1 keys\) /);
});

await check("set_value replaces a value, and the field refuses what is not a number", async () => {
  let result = await call("set_value", { element_index: indexOf(state, "fixture-value-field"), value: "75" });
  state = await expectState(result, "fixture-value-field", /Value: 75 /);
  result = await call("set_value", { element_index: indexOf(state, "fixture-input"), value: "Grace" });
  state = await expectState(result, "fixture-input", /Value: Grace /);
  result = await call("set_value", { element_index: indexOf(state, "fixture-value-field"), value: "many" });
  state = await expectState(result, "fixture-status", /Value: Value refused: many is not a number from 0 to 100 /);
  assert.match(lineOf(state, "fixture-value-field"), /Value: 75 /);
});

await check("scroll moves the list down a page and back", async () => {
  const before = lineOf(state, "fixture-list").match(/Value: Rows (\d+)-(\d+) of 40/);
  assert.ok(before, lineOf(state, "fixture-list"));
  let result = await call("scroll", { element_index: indexOf(state, "fixture-list"), direction: "Down", pages: 1 });
  state = await expectState(result, "fixture-list", /Value: Rows (?!1-)\d+-\d+ of 40 /);
  assert.ok(!state.includes(" ID: fixture-row-1 "), "row 1 is still shown after scrolling down");
  result = await call("scroll", { element_index: indexOf(state, "fixture-list"), direction: "up", pages: 1 });
  state = await expectState(result, "fixture-list", new RegExp(`Value: Rows ${before[1]}-${before[2]} of 40 `));
});

await check("perform_secondary_action Raise answers the state; any other action is refused", async () => {
  const result = await call("perform_secondary_action", { element_index: "0", action: "Raise" });
  assert.ok(!result.isError, textOf(result));
  state = textOf(result);
  assert.match(state, /^0 AXWindow TactoryFixture ID: fixture-window/m);
  const button = indexOf(state, "fixture-button-reset");
  assert.deepEqual(
    await call("perform_secondary_action", { element_index: button, action: "AXPress" }),
    errorResult(`AXPress is not a valid secondary action for ${button}`),
  );
});

await check("every fixture refusal answers its message", async () => {
  const decoration = state.match(/^ {4}(\d+) AXStaticText Value: This window publishes/m);
  assert.ok(decoration, state);
  const plain = decoration[1];
  const refusals = [
    [{ tool: "click", element_index: indexOf(state, "fixture-button-reset"), click_method: "app_post" },
      "click_method 'app_post' is not supported for fixture apps"],
    [{ tool: "click", x: 10, y: 10, click_method: "sky_click" }, "click_method 'sky_click' is not supported for fixture apps"],
    [{ tool: "click", x: 9000.7, y: -3.2 }, 'invalidArguments("No fixture element contains coordinate (9000, -3)")'],
    [{ tool: "click", element_index: plain }, 'invalidArguments("fixture click requires an identifier-backed element")'],
    [{ tool: "scroll", element_index: plain, direction: "down" }, 'invalidArguments("fixture scroll requires an identifier-backed element")'],
    [{ tool: "set_value", element_index: plain, value: "x" }, 'invalidArguments("fixture set_value requires a known element identifier")'],
    [{ tool: "click", element_index: "999" }, "invalidArguments(\"unknown element_index '999'\")"],
  ];
  for (const [{ tool, ...args }, message] of refusals) {
    assert.deepEqual(await call(tool, args), errorResult(message), `${tool} ${JSON.stringify(args)}`);
  }
  // Nothing reached the app: the count and the status are as the last command left them.
  const after = textOf(await call("get_app_state", {}));
  assert.equal(lineOf(after, "fixture-counter"), lineOf(state, "fixture-counter"));
});

await check("the fixture's window kept its activation and keyboard focus throughout", async () => {
  const last = published();
  assert.equal(last.activationLossCount, 0, JSON.stringify(last));
  assert.equal(last.keyWindowLossCount, 0, JSON.stringify(last));
  if (expectActive) assert.equal(last.isActive, true, "the window manager's active window is no longer the fixture's");
});

await client.close();
finish();
