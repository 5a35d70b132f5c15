// Opens the bridge, says hello, asks for a reading and a ping, then sends the
// server (through the bridge) the list of every message it received.
const received = [];
const port = chrome.runtime.connectNative("com.fenwixlabs.quorline.dev");
let reported = false;

function report() {
  if (reported) return;
  reported = true;
  port.postMessage({ type: "read", id: "report", text: JSON.stringify(received) });
}

port.onMessage.addListener((message) => {
  received.push(message);
  switch (message.type) {
    case "bridge.opened":
      port.postMessage({
        type: "hello",
        protocol: "quorline-connect",
        versions: [1],
        client: { id: "org.example.claimed", name: "Claimed", version: "1.0" },
        capabilities: ["word-events"],
      });
      break;
    case "welcome":
      port.postMessage({ type: "read", id: "r1", text: "Hello from the browser." });
      port.postMessage({ type: "ping", id: "p1" });
      break;
    case "pong":
      report();
      break;
  }
});
port.onDisconnect.addListener(() => {});
port.postMessage({ type: "bridge.open", launch: false });
