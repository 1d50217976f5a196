// Loads a page script (static/uploader.js, static/listing.js) the way a page does, in a context
// of its own, and hands out the private helpers the consistency tests compare with the server.
// The script keeps them inside its closure, so one line is added at the end of that closure;
// nothing else is changed. `globals` stands in for what the script asks of the browser.
import fs from 'node:fs';
import vm from 'node:vm';

const CLOSURE_END = '})();';

export function loadScriptInternals(scriptPath, names, globals = {}) {
  const source = fs.readFileSync(scriptPath, 'utf8');
  const end = source.lastIndexOf(CLOSURE_END);
  if (end < 0) throw new Error(`${scriptPath} no longer ends its closure with "${CLOSURE_END}"`);
  const hook = `globalThis.__scriptInternals = { ${names.join(', ')} };\n`;
  const context = vm.createContext({ window: {}, console, ...globals });
  vm.runInContext(source.slice(0, end) + hook + source.slice(end), context, { filename: scriptPath });
  return context.__scriptInternals;
}
