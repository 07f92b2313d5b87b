// Module hooks for page_modules.mjs: the page modules imported under a query "?page=N" import
// each other under the same query, so every load is a fresh set of modules, and the address
// module is the one the build generated.
let addresses;

export function initialize(data) {
  addresses = data.addresses;
}

export async function resolve(specifier, context, next) {
  const parent = context.parentURL ? new URL(context.parentURL) : null;
  if (!parent || !parent.search.startsWith("?page=") || !specifier.startsWith(".")) return next(specifier, context);
  let url = new URL(specifier, parent);
  if (url.pathname.endsWith("/overlay/proto_ui/addresses.js")) url = new URL(addresses);
  url.search = parent.search;
  return { url: url.href, format: "module", shortCircuit: true };
}
