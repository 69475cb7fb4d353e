// Imported by app.mjs: a module graph loads only with a JavaScript content type.
export function describe(name, ok) {
  return name + "=" + (ok ? "ok" : "FAIL");
}
