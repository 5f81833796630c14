// The access check of the storage stand-in: reads storage.rules and decides each request the way the hosted
// service decides it, for the part of the rules language that our rules use. Anything outside that part is
// refused when the file is loaded, so the stand-in never runs with rules it only half understands.
//
// Supported: `match` blocks (literal segments, `{name}`, `{name=**}` as the last segment) nested to any depth;
// `allow` with get, list, read, create, update, delete, write and an optional `if` condition; conditions with
// || && ! == != < <= > >= in + - * / %, parentheses, literals (numbers, strings, true, false, null, lists), path
// variables, `request` and `resource`, member and index access, and the methods matches(), size(), keys(),
// hasAll(), hasAny(), hasOnly(), and the document database's firestore.exists() and firestore.get() of a
// document path (/databases/(default)/documents/...) whose $(...) segments are expressions. A condition that
// fails to evaluate (a missing field, null.member, a document that cannot be read) denies.

export class RulesError extends Error {}

const kMethods = new Map([
  ["get", ["get"]],
  ["list", ["list"]],
  ["read", ["get", "list"]],
  ["create", ["create"]],
  ["update", ["update"]],
  ["delete", ["delete"]],
  ["write", ["create", "update", "delete"]],
]);

// ---- tokens ----

function tokenize(text) {
  const tokens = [];
  let i = 0;
  let line = 1;
  const push = (type, value) => tokens.push({ type, value, line });
  while (i < text.length) {
    const c = text[i];
    if (c === "\n") {
      line++;
      i++;
      continue;
    }
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    if (text.startsWith("//", i)) {
      while (i < text.length && text[i] !== "\n") i++;
      continue;
    }
    if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      if (end < 0) throw new RulesError(`line ${line}: unterminated comment`);
      line += text.slice(i, end).split("\n").length - 1;
      i = end + 2;
      continue;
    }
    // A path follows `match` and runs to the next blank.
    if (c === "/" && tokens.length && tokens[tokens.length - 1].type === "word" &&
        tokens[tokens.length - 1].value === "match") {
      let j = i;
      while (j < text.length && !/\s/.test(text[j])) j++;
      push("path", text.slice(i, j));
      i = j;
      continue;
    }
    // A document path is an argument (after "(" or ","), where no division can stand. It runs to the first
    // blank, "," or unmatched ")".
    const previous = tokens[tokens.length - 1];
    if (c === "/" && previous?.type === "op" && (previous.value === "(" || previous.value === ",")) {
      let j = i;
      let depth = 0;
      while (j < text.length && !/\s/.test(text[j])) {
        if (text[j] === "(") depth++;
        else if (text[j] === ")" && depth-- === 0) break;
        else if (text[j] === "," && depth === 0) break;
        j++;
      }
      push("docpath", text.slice(i, j));
      i = j;
      continue;
    }
    if (/[A-Za-z_]/.test(c)) {
      let j = i;
      while (j < text.length && /[A-Za-z0-9_]/.test(text[j])) j++;
      push("word", text.slice(i, j));
      i = j;
      continue;
    }
    if (/[0-9]/.test(c)) {
      let j = i;
      while (j < text.length && /[0-9.]/.test(text[j])) j++;
      const raw = text.slice(i, j);
      if (!/^\d+(\.\d+)?$/.test(raw)) throw new RulesError(`line ${line}: bad number ${raw}`);
      push("number", Number(raw));
      i = j;
      continue;
    }
    if (c === "'" || c === '"') {
      let j = i + 1;
      let value = "";
      while (j < text.length && text[j] !== c) {
        if (text[j] === "\\") {
          const n = text[j + 1];
          value += n === "n" ? "\n" : n === "t" ? "\t" : n;
          j += 2;
        } else {
          if (text[j] === "\n") throw new RulesError(`line ${line}: unterminated string`);
          value += text[j++];
        }
      }
      if (j >= text.length) throw new RulesError(`line ${line}: unterminated string`);
      push("string", value);
      i = j + 1;
      continue;
    }
    const two = text.slice(i, i + 2);
    if (["||", "&&", "==", "!=", "<=", ">="].includes(two)) {
      push("op", two);
      i += 2;
      continue;
    }
    if ("{}()[];:,.!<>=+-*/%".includes(c)) {
      push("op", c);
      i++;
      continue;
    }
    throw new RulesError(`line ${line}: unexpected character '${c}'`);
  }
  push("end", null);
  return tokens;
}

// ---- parser ----

class Parser {
  constructor(tokens) {
    this.tokens = tokens;
    this.at = 0;
  }
  peek(offset = 0) {
    return this.tokens[this.at + offset];
  }
  next() {
    return this.tokens[this.at++];
  }
  is(type, value) {
    const t = this.peek();
    return t.type === type && (value === undefined || t.value === value);
  }
  accept(type, value) {
    if (this.is(type, value)) return this.next();
    return null;
  }
  expect(type, value) {
    const t = this.next();
    if (t.type !== type || (value !== undefined && t.value !== value)) {
      throw new RulesError(`line ${t.line}: expected ${value ?? type}, found ${t.value ?? t.type}`);
    }
    return t;
  }

  file() {
    if (this.accept("word", "rules_version")) {
      this.expect("op", "=");
      const version = this.expect("string").value;
      if (version !== "2") throw new RulesError(`rules_version '${version}' is not supported; use '2'`);
      this.accept("op", ";");
    } else {
      throw new RulesError("rules_version = '2' is required");
    }
    this.expect("word", "service");
    let name = this.expect("word").value;
    while (this.accept("op", ".")) name += "." + this.expect("word").value;
    if (name !== "firebase.storage") throw new RulesError(`service ${name} is not the storage service`);
    const body = this.block();
    this.expect("end");
    return body;
  }

  // The contents of { ... }: match blocks and allow statements.
  block() {
    this.expect("op", "{");
    const matches = [];
    const allows = [];
    while (!this.accept("op", "}")) {
      const t = this.peek();
      if (this.accept("word", "match")) {
        const path = parsePattern(this.expect("path").value, t.line);
        const inner = this.block();
        matches.push({ path, ...inner });
      } else if (this.accept("word", "allow")) {
        allows.push(this.allow());
      } else {
        throw new RulesError(`line ${t.line}: '${t.value ?? t.type}' is not supported by the local storage check`);
      }
    }
    return { matches, allows };
  }

  allow() {
    const methods = new Set();
    do {
      const t = this.expect("word");
      const expanded = kMethods.get(t.value);
      if (!expanded) throw new RulesError(`line ${t.line}: unknown method ${t.value}`);
      expanded.forEach((m) => methods.add(m));
    } while (this.accept("op", ","));
    let condition = { kind: "literal", value: true };
    if (this.accept("op", ":")) {
      this.expect("word", "if");
      condition = this.expression();
    }
    this.expect("op", ";");
    return { methods, condition };
  }

  expression() {
    return this.binary(0);
  }

  binary(level) {
    const levels = [["||"], ["&&"], ["==", "!=", "<", "<=", ">", ">=", "in"], ["+", "-"], ["*", "/", "%"]];
    if (level === levels.length) return this.unary();
    let left = this.binary(level + 1);
    for (;;) {
      const t = this.peek();
      const op = t.type === "op" || (t.type === "word" && t.value === "in") ? t.value : null;
      if (!op || !levels[level].includes(op)) return left;
      this.next();
      const right = this.binary(level + 1);
      left = { kind: "binary", op, left, right };
      if (level === 2) return left; // comparisons do not chain
    }
  }

  unary() {
    if (this.accept("op", "!")) return { kind: "not", operand: this.unary() };
    if (this.accept("op", "-")) return { kind: "negate", operand: this.unary() };
    return this.postfix();
  }

  postfix() {
    let node = this.primary();
    for (;;) {
      if (this.accept("op", ".")) {
        const name = this.expect("word").value;
        if (this.accept("op", "(")) {
          const args = [];
          if (!this.accept("op", ")")) {
            do args.push(this.expression());
            while (this.accept("op", ","));
            this.expect("op", ")");
          }
          node = { kind: "call", target: node, name, args };
        } else {
          node = { kind: "member", target: node, name };
        }
      } else if (this.accept("op", "[")) {
        const index = this.expression();
        this.expect("op", "]");
        node = { kind: "index", target: node, index };
      } else {
        return node;
      }
    }
  }

  primary() {
    const t = this.next();
    if (t.type === "number" || t.type === "string") return { kind: "literal", value: t.value };
    if (t.type === "docpath") return { kind: "docpath", segments: parseDocumentPath(t.value, t.line) };
    if (t.type === "word") {
      if (t.value === "true") return { kind: "literal", value: true };
      if (t.value === "false") return { kind: "literal", value: false };
      if (t.value === "null") return { kind: "literal", value: null };
      if (this.is("op", "(")) throw new RulesError(`line ${t.line}: functions are not supported by the local storage check`);
      return { kind: "name", name: t.value };
    }
    if (t.type === "op" && t.value === "[") {
      const items = [];
      if (!this.accept("op", "]")) {
        do items.push(this.expression());
        while (this.accept("op", ","));
        this.expect("op", "]");
      }
      return { kind: "list", items };
    }
    if (t.type === "op" && t.value === "(") {
      const inner = this.expression();
      this.expect("op", ")");
      return inner;
    }
    throw new RulesError(`line ${t.line}: unexpected ${t.value ?? t.type}`);
  }
}

// The segments of a document path: literals, and $(expression) parts.
function parseDocumentPath(text, line) {
  const segments = text.split("/").slice(1);
  if (!segments.length || segments.some((s) => s === "")) throw new RulesError(`line ${line}: bad document path ${text}`);
  return segments.map((s) => {
    const part = /^\$\((.+)\)$/.exec(s);
    if (part) {
      const parser = new Parser(tokenize(part[1]));
      const expression = parser.expression();
      parser.expect("end");
      return { expression };
    }
    if (/[$()]/.test(s) && s !== "(default)") throw new RulesError(`line ${line}: bad document path segment ${s}`);
    return { literal: s };
  });
}

function parsePattern(text, line) {
  const segments = text.split("/").slice(1);
  if (!text.startsWith("/") || segments.some((s) => s === "")) {
    throw new RulesError(`line ${line}: bad match path ${text}`);
  }
  return segments.map((s, i) => {
    const wildcard = /^\{([A-Za-z_][A-Za-z0-9_]*)(=\*\*)?\}$/.exec(s);
    if (wildcard) {
      if (wildcard[2] && i !== segments.length - 1) {
        throw new RulesError(`line ${line}: {${wildcard[1]}=**} must be the last segment`);
      }
      return { variable: wildcard[1], rest: !!wildcard[2] };
    }
    if (/[{}*]/.test(s)) throw new RulesError(`line ${line}: bad path segment ${s}`);
    return { literal: s };
  });
}

// ---- evaluation ----

class EvalError extends Error {}

function typeOf(v) {
  if (v === null) return "null";
  if (Array.isArray(v)) return "list";
  if (v instanceof Date) return "timestamp";
  return typeof v === "object" ? "map" : typeof v;
}

// The document database as conditions see it: firestore.exists(path) and firestore.get(path).data.
class FirestoreAccess {
  constructor(reader) {
    this.reader = reader;
  }
}

async function evaluate(node, scope) {
  switch (node.kind) {
    case "literal":
      return node.value;
    case "name":
      if (!(node.name in scope)) throw new EvalError(`unknown name ${node.name}`);
      return scope[node.name];
    case "not": {
      const v = await evaluate(node.operand, scope);
      if (typeof v !== "boolean") throw new EvalError("! needs a bool");
      return !v;
    }
    case "negate": {
      const v = await evaluate(node.operand, scope);
      if (typeof v !== "number") throw new EvalError("- needs a number");
      return -v;
    }
    case "member":
    case "index": {
      const target = await evaluate(node.target, scope);
      const key = node.kind === "member" ? node.name : await evaluate(node.index, scope);
      if (Array.isArray(target) && typeof key === "number") {
        if (!Number.isInteger(key) || key < 0 || key >= target.length) throw new EvalError("index out of range");
        return target[key];
      }
      if (typeOf(target) !== "map" || typeof key !== "string" || !Object.hasOwn(target, key)) {
        throw new EvalError(`no field ${String(key)}`);
      }
      return target[key];
    }
    case "call": {
      const target = await evaluate(node.target, scope);
      const args = [];
      for (const a of node.args) args.push(await evaluate(a, scope));
      return target instanceof FirestoreAccess ? readDocument(target, node.name, args) : call(target, node.name, args);
    }
    case "binary":
      return binary(node, scope);
    case "list": {
      const items = [];
      for (const item of node.items) items.push(await evaluate(item, scope));
      return items;
    }
    case "docpath": {
      let text = "";
      for (const segment of node.segments) {
        const value = segment.literal ?? await evaluate(segment.expression, scope);
        if (typeof value !== "string" || value === "" || value.includes("/")) throw new EvalError("bad path segment");
        text += `/${value}`;
      }
      return new DocumentPath(text);
    }
    default:
      throw new EvalError(`cannot evaluate ${node.kind}`);
  }
}

class DocumentPath {
  constructor(text) {
    this.text = text;
  }
}

const kDocuments = "/databases/(default)/documents/";

async function readDocument(access, name, args) {
  if (args.length !== 1 || !(args[0] instanceof DocumentPath) || !args[0].text.startsWith(kDocuments)) {
    throw new EvalError(`firestore.${name} needs a document path of the default database`);
  }
  const documentPath = args[0].text.slice(kDocuments.length);
  if (documentPath.split("/").length % 2 !== 0) throw new EvalError("not a document path");
  if (name !== "exists" && name !== "get") throw new EvalError(`no method firestore.${name}`);
  let data;
  try {
    data = await access.reader(documentPath);
  } catch {
    throw new EvalError("the document could not be read");
  }
  if (name === "exists") return data !== null;
  if (data === null) throw new EvalError("no such document");
  return { data };
}

async function binary(node, scope) {
  if (node.op === "||" || node.op === "&&") {
    const left = await evaluate(node.left, scope);
    if (typeof left !== "boolean") throw new EvalError(`${node.op} needs bools`);
    if (node.op === "||" ? left : !left) return left;
    const right = await evaluate(node.right, scope);
    if (typeof right !== "boolean") throw new EvalError(`${node.op} needs bools`);
    return right;
  }
  const left = await evaluate(node.left, scope);
  const right = await evaluate(node.right, scope);
  switch (node.op) {
    case "==":
      return equal(left, right);
    case "!=":
      return !equal(left, right);
    case "in":
      if (Array.isArray(right)) return right.some((v) => equal(v, left));
      if (typeOf(right) === "map") return typeof left === "string" && Object.hasOwn(right, left);
      throw new EvalError("in needs a list or a map");
    case "<":
    case "<=":
    case ">":
    case ">=": {
      const comparable = (typeof left === "number" && typeof right === "number") ||
        (typeof left === "string" && typeof right === "string") || (left instanceof Date && right instanceof Date);
      if (!comparable) throw new EvalError(`${node.op} needs two numbers, texts or times`);
      const a = left instanceof Date ? left.getTime() : left;
      const b = right instanceof Date ? right.getTime() : right;
      return node.op === "<" ? a < b : node.op === "<=" ? a <= b : node.op === ">" ? a > b : a >= b;
    }
    case "+":
      if (typeof left === "number" && typeof right === "number") return left + right;
      if (typeof left === "string" && typeof right === "string") return left + right;
      throw new EvalError("+ needs two numbers or two texts");
    default: {
      if (typeof left !== "number" || typeof right !== "number") throw new EvalError(`${node.op} needs numbers`);
      if ((node.op === "/" || node.op === "%") && right === 0) throw new EvalError("division by zero");
      return node.op === "-" ? left - right : node.op === "*" ? left * right : node.op === "/" ? left / right
        : left % right;
    }
  }
}

function equal(a, b) {
  if (a instanceof Date && b instanceof Date) return a.getTime() === b.getTime();
  if (typeOf(a) !== typeOf(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((v, i) => equal(v, b[i]));
  if (typeOf(a) === "map") {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && equal(a[k], b[k]));
  }
  return a === b;
}

function call(target, name, args) {
  const type = typeOf(target);
  const list = (v) => {
    if (!Array.isArray(v)) throw new EvalError(`${name} needs a list`);
    return v;
  };
  if (name === "matches" && type === "string" && args.length === 1 && typeof args[0] === "string") {
    let re;
    try {
      re = new RegExp(`^(?:${args[0]})$`, "u");
    } catch {
      throw new EvalError("bad pattern");
    }
    return re.test(target);
  }
  if (name === "size" && args.length === 0) {
    if (type === "string" || type === "list") return target.length;
    if (type === "map") return Object.keys(target).length;
  }
  if (name === "keys" && type === "map" && args.length === 0) return Object.keys(target);
  if (type === "list" && args.length === 1) {
    const other = list(args[0]);
    if (name === "hasAll") return other.every((v) => target.some((w) => equal(v, w)));
    if (name === "hasAny") return other.some((v) => target.some((w) => equal(v, w)));
    if (name === "hasOnly") return target.every((v) => other.some((w) => equal(v, w)));
  }
  throw new EvalError(`no method ${name} on ${type}`);
}

// Binds the pattern to the segments; gives the variables or null when it does not match.
function bind(pattern, segments) {
  const vars = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i];
    if (p.rest) {
      vars[p.variable] = segments.slice(i).join("/");
      return { vars, used: segments.length };
    }
    if (i >= segments.length) return null;
    if (p.literal !== undefined) {
      if (p.literal !== segments[i]) return null;
    } else {
      vars[p.variable] = segments[i];
    }
  }
  return { vars, used: pattern.length };
}

function collect(block, segments, vars, method, found) {
  for (const m of block.matches) {
    const bound = bind(m.path, segments);
    if (!bound) continue;
    const scope = { ...vars, ...bound.vars };
    const rest = segments.slice(bound.used);
    if (rest.length === 0) {
      for (const a of m.allows) if (a.methods.has(method)) found.push({ condition: a.condition, scope });
    }
    if (m.matches.length) collect(m, rest, scope, method, found);
  }
}

export class StorageRules {
  constructor(text) {
    this.root = new Parser(tokenize(text)).file();
  }

  // method: get, list, create, update or delete. request: { auth, resource, time }. resource: the stored
  // object's metadata or null. readDocument: given a document path ("users/u1/private/account"), its fields
  // as plain values, or null when it does not exist; without it, conditions that read documents deny.
  // Resolves to true only when some allow of the method holds.
  async allows(method, bucket, objectName, request, resource, readDocument = null) {
    const segments = ["b", bucket, "o", ...objectName.split("/")];
    const found = [];
    collect(this.root, segments, {}, method, found);
    const base = {
      request: { auth: request.auth ?? null, resource: request.resource ?? null, time: request.time ?? new Date(),
        method, path: `/b/${bucket}/o/${objectName}` },
      resource: resource ?? null,
    };
    if (readDocument) base.firestore = new FirestoreAccess(readDocument);
    for (const { condition, scope } of found) {
      try {
        if ((await evaluate(condition, { ...scope, ...base })) === true) return true;
      } catch (e) {
        if (!(e instanceof EvalError)) throw e;
      }
    }
    return false;
  }
}
