#!/usr/bin/env python3
"""The functions that can be on the stack when the program suspends, for ASYNCIFY_ONLY.

Reads the text form (wasm-dis) of the page's module linked without ASYNCIFY and its link map
(wasm-ld --print-map), and writes, one a line, every function from which a chain of calls
reaches a suspending import (emscripten_sleep, EM_ASYNC_JS). Only these need ASYNCIFY's unwind and rewind
code: by default ASYNCIFY instruments every function that makes an indirect call, which made
the .wasm half as large again.

Indirect calls are followed to what they can reach:
- a call through a pointer reaches every function of the table of its type that no vtable
  holds (call_indirect traps on another type; a virtual function's address is only ever
  taken into a vtable);
- a virtual call (the function loaded at offset K of the vtable the object points to) also
  reaches the function at offset K of every vtable, after each of its type-info words, of
  its type;
- emscripten's invoke_<sig> imports, which wrap calls that may throw, call their first
  argument with the rest: the same two cases;
- the C and C++ libraries' own code calls through a plain pointer only their own functions
  (the program hands them no callback that waits), and by vtable only their own classes'
  and, from std::function's code, the program's callables.
A chain this misses stops the program on an assertion in the checked build (cmake/web.cmake).

Usage: suspending_functions.py MODULE.wat MODULE.map LIST.txt
(QUIVAR_ASYNCIFY_WHY=name prints the chain that puts a function on the list.)
"""
import os
import re
import struct
import sys

# A name in the text form: $ and everything up to a blank or parenthesis that is not
# escaped (wasm-dis writes "(" in a name as \28).
NAME = r'\$((?:[^\s()\\]|\\[0-9a-f]{2}|\\\\)+)'


def unescape(name):
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def signature(text):
    types = []
    for p in re.findall(r'\(param ([^)]*)\)', text):
        # "(param $0 i32)" names one; "(param i32 i32)" lists several.
        types += [t for t in p.split() if not t.startswith('$')]
    result = re.search(r'\(result ([^)]*)\)', text)
    return (tuple(types), tuple(result.group(1).split()) if result else ())


def closing(text, i):
    """The end of the expression that opens at text[i]."""
    depth = 0
    while True:
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == '\\' else 1
        elif c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1


def operands(text, i):
    end, j, out = closing(text, i), i + 1, []
    while j < end - 1:
        if text[j] == '(':
            k = closing(text, j)
            out.append(text[j:k])
            j = k
        else:
            j += 1
    return out


def vtable_slot(callee):
    """K when the callee is the word at offset K of what an object's first word points to."""
    m = re.match(r'\(i32\.load (?:offset=(\d+) )?\(i32\.load ', ' '.join(callee.split()))
    return int(m.group(1) or 0) if m else None


def data_bytes(text):
    out, i = bytearray(), 0
    simple = {'t': 9, 'n': 10, 'r': 13, '"': 34, "'": 39, '\\': 92}
    while i < len(text):
        if text[i] == '\\':
            if text[i + 1] in simple:
                out.append(simple[text[i + 1]])
                i += 2
            else:
                out.append(int(text[i + 1:i + 3], 16))
                i += 3
        else:
            out.append(ord(text[i]))
            i += 1
    return out


def main():
    wat = open(sys.argv[1], encoding='latin-1').read()
    link_map = open(sys.argv[2], encoding='latin-1').read()
    # emscripten_sleep and what EM_ASYNC_JS defines.
    def suspends(field):
        return field == 'emscripten_sleep' or field.startswith('__asyncjs__')
    letters = {'i': 'i32', 'j': 'i64', 'f': 'f32', 'd': 'f64'}

    types = {m.group(1): signature(m.group(2))
             for m in re.finditer(r'^ \(type ' + NAME + r' \(func(.*)\)\)$', wat, re.M)}
    imports = {m.group(2): m.group(1)
               for m in re.finditer(r'^ \(import "[^"]*" "([^"]*)" \(func ' + NAME + r'(.*)\)\)$', wat, re.M)}

    def invoke_signature(field):
        # invoke_vii(index, a, b) calls table[index](a, b): "v" is no result.
        code = field[len('invoke_'):]
        return (tuple(letters[c] for c in code[1:]), () if code[0] == 'v' else (letters[code[0]],))

    # Each function: its signature, its direct calls, its indirect ones (type, vtable slot).
    sig, calls, indirect = {}, {}, {}
    starts = list(re.finditer(r'^ \(func ' + NAME + r'(.*)$', wat, re.M))
    for n, m in enumerate(starts):
        name, end = m.group(1), starts[n + 1].start() if n + 1 < len(starts) else len(wat)
        sig[name], calls[name], indirect[name] = signature(m.group(2)), set(), []
        for c in re.finditer(r'\((call|call_indirect) ', wat[m.start(1):end]):
            at = m.start(1) + c.start()
            if c.group(1) == 'call_indirect':
                t = re.match(r'\(call_indirect (?:\$\S+ )?\(type ' + NAME + r'\)', wat[at:])
                indirect[name].append((types[t.group(1)], vtable_slot(operands(wat, at)[-1])))
                continue
            callee = re.match(r'\(call ' + NAME, wat[at:]).group(1)
            field = imports.get(callee, '')
            if field.startswith('invoke_'):
                indirect[name].append((invoke_signature(field), vtable_slot(operands(wat, at)[0])))
            else:
                calls[name].add(callee)

    table = []
    for m in re.finditer(r'^ \(elem \(i32\.const (\d+)\)(.*)\)$', wat, re.M):
        table += [None] * (int(m.group(1)) - len(table)) + re.findall(NAME, m.group(2))

    # Memory as the data segments set it, and the vtables the link map places in it.
    memory = {}
    for m in re.finditer(r'^ \(data (?:\$\S+ )?\(i32\.const (\d+)\) "(.*)"\)$', wat, re.M):
        memory[int(m.group(1))] = data_bytes(m.group(2))

    def word(address):
        for base, data in memory.items():
            if base <= address and address + 4 <= base + len(data):
                return struct.unpack_from('<I', data, address - base)[0]
        return 0

    # The map's lines: address, file offset, size, name.
    symbols = re.findall(r'^\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+(vtable|typeinfo) for (.*)$', link_map, re.M)
    typeinfos = {int(a, 16) for a, _, kind, _ in symbols if kind == 'typeinfo'}
    slots, runtime_slots, function_slots, in_vtables = {}, {}, {}, set()
    for a, size, kind, owner in symbols:
        if kind != 'vtable':
            continue
        # The libraries' virtual calls reach only their own classes; std::function's own
        # reach its __func, which holds the program's callable.
        theirs = re.match(r'(?:std|__cxxabiv1)::', owner) is not None and 'pc98::' not in owner
        callable_ = owner.startswith('std::__2::__function::__func<')
        start, end = int(a, 16), int(a, 16) + int(size, 16)
        words = [word(p) for p in range(start, end, 4)]
        # Each vtable of the group begins after its type-info word.
        heads = [start + 4 * (i + 1) for i, w in enumerate(words) if w in typeinfos]
        for head in heads:
            for p in range(head, end, 4):
                w = words[(p - start) // 4]
                if 0 < w < len(table) and table[w]:
                    slots.setdefault(p - head, set()).add(table[w])
                    if theirs or callable_:
                        (function_slots if callable_ else runtime_slots).setdefault(p - head, set()).add(table[w])
                    in_vtables.add(table[w])
    pointed = {}
    for f in table:
        if f and f not in in_vtables and f in sig:
            pointed.setdefault(sig[f], set()).add(f)

    def targets(caller, call):
        signature_, slot = call
        theirs = runtime(caller)
        # Through a pointer: any function of the type that no vtable holds. A table of
        # pointers that a structure points to looks like a vtable here too.
        found = {f for f in pointed.get(signature_, set()) if runtime(f) or not theirs}
        if slot is not None:
            if not theirs:
                found |= slots.get(slot, set())
            elif re.match(r'(?:[^(]* )?std::__2::(?:__function::|function<)', unescape(caller)):
                found |= function_slots.get(slot, set()) | runtime_slots.get(slot, set())
            else:
                found |= runtime_slots.get(slot, set())
        return {f for f in found if sig.get(f) == signature_}

    # Back from the suspending imports to every function that reaches one.
    can_suspend = {f for f in imports if suspends(imports[f])}
    why = {}
    changed = True
    while changed:
        changed = False
        for f in sig:
            if f in can_suspend:
                continue
            through = sorted(calls[f] & can_suspend) or \
                sorted(g for c in indirect[f] for g in targets(f, c) & can_suspend)
            if through:
                can_suspend.add(f)
                why[f] = through[0]
                changed = True
    for f in filter(None, [os.environ.get('QUIVAR_ASYNCIFY_WHY')]):
        f = next((g for g in why if unescape(g) == f), f)
        while f in why:
            print(unescape(f), file=sys.stderr)
            f = why[f]
    # JavaScript calls back through emscripten's dynCall_<sig> trampolines for an invoke; the
    # final link makes them, after this module: all of them, by pattern.
    names = sorted(unescape(f) for f in can_suspend if f not in imports) + ['dynCall_*', 'legalstub$dynCall_*']

    # The list goes to wasm-opt as one argument, which the kernel limits to 128 KiB.
    if sum(len(n) + 1 for n in names) > 120 * 1024:
        sys.exit('suspending_functions.py: the list is too long for one argument of wasm-opt')
    with open(sys.argv[3], 'w', encoding='latin-1') as out:
        out.write(''.join(n + '\n' for n in names))


def runtime(name):
    """The C and C++ libraries' own functions (C names have no parameter list; main is the
    program's). The program hands them no callback that waits: no new or terminate handler,
    no comparator, no static destructor that waits; std::function calls by vtable."""
    name = unescape(name)
    if name == 'main':
        return False
    return '(' not in name or name.startswith('__') or \
        re.match(r'(?:[^(]* )?(?:std::|__cxxabiv1::|operator (?:new|delete))', name) is not None


if __name__ == '__main__':
    main()
