// Checks what the page needs of the server and reports it: in the page, and to the server as the
// path of one last request, which the test reads from the server's request log.
import { describe } from "./sum.mjs";

const SEEK_TARGET = 1.5;

function loaded(image) {
  return image.complete ? Promise.resolve() : new Promise((done) => {
    image.onload = done;
    image.onerror = done;
  });
}

function event(element, name) {
  return new Promise((done) => element.addEventListener(name, done, { once: true }));
}

async function check() {
  const results = {};
  results.css = getComputedStyle(document.body).backgroundColor === "rgb(10, 120, 200)";
  results.module = true; // this code runs, and so did its import
  const data = await (await fetch("data.json")).json();
  results.json = data.answer === 42 && data.text === "grüße";
  const wasm = await WebAssembly.instantiateStreaming(fetch("add.wasm"));
  results.wasm = wasm.instance.exports.add(2, 3) === 5;
  for (const id of ["png", "svg"]) {
    const image = document.getElementById(id);
    await loaded(image);
    results[id] = image.naturalWidth > 0;
  }
  const video = document.getElementById("clip");
  if (video.readyState < 1) {
    await event(video, "loadedmetadata");
  }
  results.seekable = video.seekable.length === 1 && video.seekable.end(0) > SEEK_TARGET;
  video.currentTime = SEEK_TARGET;
  await event(video, "seeked");
  results.seek = video.currentTime === SEEK_TARGET;
  return results;
}

async function report() {
  let results;
  try {
    results = await check();
  } catch (error) {
    results = { error: String(error) };
  }
  const text = Object.entries(results).map(([name, ok]) => describe(name, ok === true)).join(" ");
  document.getElementById("results").textContent = text;
  document.title = "done";
  await fetch("/report/" + encodeURIComponent(JSON.stringify(results)));
}

report();
