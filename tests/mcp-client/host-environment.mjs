// Starts `tactory mcp` the way an MCP host does by default: the official SDK's stdio client with no
// environment of its own, so the server gets only HOME, LOGNAME, PATH, SHELL, TERM and USER.
//   node host-environment.mjs <tactory binary> none      no desktop: every tool is an error that says why
//   node host-environment.mjs <tactory binary> desktop   a desktop that publishes itself: galculator is read

import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, mode] = process.argv.slice(2);
if (!binary || !["none", "desktop"].includes(mode)) {
  console.error("usage: node host-environment.mjs <tactory binary> none|desktop");
  process.exit(2);
}

const transport = new StdioClientTransport({ command: binary, args: ["mcp"], stderr: "inherit" });
const client = new Client({ name: "tactory-host-environment", version: "1.0.0" });
const timeout = { timeout: 60000 };
await client.connect(transport, timeout);

let failed = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).replaceAll("\n", "\n  ")}`);
  }
}
const text = (result) => result.content.filter((item) => item.type === "text").map((item) => item.text).join("\n");

if (mode === "none") {
  const calls = {
    list_apps: {},
    get_app_state: { app: "galculator" },
    click: { app: "galculator", element_index: "1" },
    perform_secondary_action: { app: "galculator", element_index: "1", action: "Raise" },
    scroll: { app: "galculator", element_index: "1", direction: "down" },
    drag: { app: "galculator", from_x: 1, from_y: 1, to_x: 5, to_y: 5 },
    type_text: { app: "galculator", text: "1" },
    press_key: { app: "galculator", key: "Return" },
    set_value: { app: "galculator", element_index: "1", value: "1" },
  };
  for (const [name, args] of Object.entries(calls)) {
    await check(`${name} without a desktop is an error naming what is missing and the fix`, async () => {
      const result = await client.callTool({ name, arguments: args }, undefined, timeout);
      assert.equal(result.isError, true, text(result));
      assert.match(text(result), /^No X11 display: DISPLAY is not set/);
      assert.match(text(result), /No D-Bus session bus/);
      assert.match(text(result), /No accessibility bus/);
      assert.match(text(result), /Pass the desktop's DISPLAY/);
    });
  }
} else {
  await check("list_apps lists the running galculator", async () => {
    const result = await client.callTool({ name: "list_apps", arguments: {} }, undefined, timeout);
    assert.equal(result.isError, false, text(result));
    assert.match(text(result), /^Galculator — galculator \[.*running.*\]$/m);
  });
  await check("get_app_state reads galculator: its tree and a screenshot", async () => {
    const result = await client.callTool({ name: "get_app_state", arguments: { app: "galculator" } }, undefined, timeout);
    assert.equal(result.isError, false, text(result));
    assert.match(text(result), /^App=galculator \(pid \d+\)\n/);
    assert.match(text(result), /toggle button 7/);
    const images = result.content.filter((item) => item.type === "image");
    assert.equal(images.length, 1);
    assert.equal(images[0].mimeType, "image/png");
  });
}

await client.close();
process.exit(failed === 0 ? 0 : 1);
