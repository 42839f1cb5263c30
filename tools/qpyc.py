#!/usr/bin/env python3
"""Compiles a program written in a small subset of Python syntax into the assembler's text (bcasm).

    qpyc.py program.qpy command_list.inc -o program.qasm

The examples are written this way so that they read like programs rather than stack code. What the
subset holds:

- `from name import *` takes in the definitions and statements of name.qpy beside the file.
- Module level: `NAME = literal` in capitals is a constant, folded where it is used (constant
  expressions of constants fold too). Any other `name = literal` is a global of the literal's kind
  (int, float or str); `name = [0] * N` or `[0.0] * N` is a global array of N elements.
  `RENDER_MODE = n` and `COMPANY = "name"` set the bytecode header. Every other module-level
  statement is the main program, which ends with the file.
- `def f(a: int, b: float) -> int:` is a subroutine (no recursion: parameters and names assigned
  inside live in globals of their own, `f__a`); `global x` lets it assign a module global.
- Statements: assignment (also `+=` and friends, and `a[i] = v`), `if`/`elif`/`else`, `while`,
  `for i in range(a, b[, step])` with a constant step, `break`, `continue`, `return`, `pass`, and
  calls. `sync()` ends the frame (draws and shows it, yields to the player) and `end()` ends the
  program.
- Expressions: int, float and str values; + - * / // % ** and unary -, comparisons, `and`, `or`,
  `not`, the bit operators; `int(x)` (to the nearest, as the interpreter converts), `float(x)`,
  `str(x)`. Mixing int and float gives float, `/` always gives float, `//` and `%` truncate towards
  zero as the interpreter does. `and`/`or` evaluate both sides.
- Any other call names a script command by its word, case-insensitive (`CreateSprite(img)`): the
  command with as many arguments whose kinds fit is chosen (an int fits a float parameter), one with
  a result when the value is used, else one without.

Errors are reported as `file:line: reason` with status 1.
"""

import argparse
import ast
import math
import os
import re
import struct
import sys

KINDS = ("int", "float", "str")
SUFFIX = {"int": "INT", "float": "FLOAT", "str": "STR"}
LETTER_KIND = {"L": "int", "F": "float", "S": "str"}


class CompileError(Exception):
    def __init__(self, node, message):
        super().__init__(message)
        self.line = getattr(node, "lineno", 0)
        self.file = getattr(node, "qfile", None)


def read_commands(path):
    """Command word -> list of (key, result kind or None, [argument kinds])."""
    commands = {}
    pattern = re.compile(r"^QEL_COMMAND\((\d+),\s*([A-Z0-9_]+),")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pattern.match(line)
            if not m or m.group(1) == "0":
                continue
            key = m.group(2)
            parts = key.split("_")
            # The word may itself hold underscores: the result letter and argument letters are the
            # trailing one-character parts.
            i = len(parts)
            while i > 1 and len(parts[i - 1]) == 1 and parts[i - 1] in "0LFSP":
                i -= 1
            word, letters = "_".join(parts[:i]), parts[i:]
            if not letters or any(c == "P" for c in letters):
                continue
            result = None if letters[0] == "0" else LETTER_KIND[letters[0]]
            args = [] if letters[1:] == ["0"] else [LETTER_KIND[c] for c in letters[1:]]
            commands.setdefault(word, []).append((key, result, args))
    return commands


class Function:
    def __init__(self, node):
        self.node = node
        self.name = node.name
        self.params = []
        for a in node.args.args:
            if a.annotation is None or not isinstance(a.annotation, ast.Name) or a.annotation.id not in KINDS:
                raise CompileError(node, f"parameter '{a.arg}' of {node.name} needs a kind: int, float or str")
            self.params.append((a.arg, a.annotation.id))
        self.result = None
        if node.returns is not None:
            if not isinstance(node.returns, ast.Name) or node.returns.id not in KINDS:
                raise CompileError(node, f"the result of {node.name} must be int, float or str")
            self.result = node.returns.id
        self.globals_declared = set()
        self.locals = {}  # name -> kind


class Compiler:
    def __init__(self, commands, source_name):
        self.commands = commands
        self.source_name = source_name
        self.constants = {}  # name -> python value
        self.globals = {}  # name -> kind
        self.arrays = {}  # name -> (kind, count)
        self.global_values = {}
        self.functions = {}
        self.header = []
        self.code = []
        self.label_count = 0
        self.loops = []  # (continue label, break label)
        self.current = None  # the Function being compiled
        self.line = 0
        self.file = source_name
        self.emitted_file = source_name

    # ---- output ---------------------------------------------------------------------------------

    def emit(self, text):
        if self.file != self.emitted_file:
            self.code.append(f".file {quote(self.file)}")
            self.emitted_file = self.file
        # The assembler counts lines on from a .line mark, so each instruction gets its own.
        if self.line:
            self.code.append(f".line {self.line}")
        self.code.append("    " + text)

    def place(self, label):
        self.code.append(label + ":")

    def new_label(self, what):
        self.label_count += 1
        return f"_{what}{self.label_count}"

    def mark_line(self, node):
        self.line = getattr(node, "lineno", self.line)
        self.file = getattr(node, "qfile", self.file)

    # ---- names ----------------------------------------------------------------------------------

    def variable(self, node, name):
        """(stored name, kind) of a variable that is read."""
        f = self.current
        if f is not None and name not in f.globals_declared:
            for p, kind in f.params:
                if p == name:
                    return f"{f.name}__{p}", kind
            if name in f.locals:
                return f"{f.name}__{name}", f.locals[name]
        if name in self.globals:
            return name, self.globals[name]
        raise CompileError(node, f"unknown name '{name}'")

    def target(self, node, name, kind):
        """(stored name, kind) of a variable that is assigned a value of this kind."""
        f = self.current
        if name in self.constants:
            raise CompileError(node, f"'{name}' is a constant")
        if name in self.arrays:
            raise CompileError(node, f"'{name}' is an array")
        if f is None or name in f.globals_declared:
            if name not in self.globals:
                self.globals[name] = kind
            return name, self.globals[name]
        for p, pkind in f.params:
            if p == name:
                return f"{f.name}__{p}", pkind
        if name not in f.locals:
            f.locals[name] = kind
            self.globals[f"{f.name}__{name}"] = kind
        return f"{f.name}__{name}", f.locals[name]

    # ---- constants ------------------------------------------------------------------------------

    def constant(self, node):
        """The folded value of a constant expression, or None."""
        if isinstance(node, ast.Constant) and isinstance(node.value, (int, float, str)) and not isinstance(
                node.value, bool):
            return node.value
        if isinstance(node, ast.Constant) and isinstance(node.value, bool):
            return int(node.value)
        if isinstance(node, ast.Name) and node.id in self.constants:
            return self.constants[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            v = self.constant(node.operand)
            return -v if isinstance(v, (int, float)) else None
        if isinstance(node, ast.BinOp):
            a, b = self.constant(node.left), self.constant(node.right)
            if a is None or b is None or isinstance(a, str) or isinstance(b, str):
                return None
            both_int = isinstance(a, int) and isinstance(b, int)
            # Integer division and remainder truncate towards zero, as the interpreter's do.
            ops = {ast.Add: lambda: a + b, ast.Sub: lambda: a - b, ast.Mult: lambda: a * b,
                   ast.Div: lambda: a / b,
                   ast.FloorDiv: lambda: int(a / b) if both_int else math.trunc(a / b),
                   ast.Mod: lambda: int(math.fmod(a, b)) if both_int else math.fmod(a, b),
                   ast.LShift: lambda: a << b, ast.RShift: lambda: a >> b, ast.BitOr: lambda: a | b,
                   ast.BitAnd: lambda: a & b}
            op = ops.get(type(node.op))
            return op() if op else None
        return None

    @staticmethod
    def kind_of_value(v):
        return "str" if isinstance(v, str) else "float" if isinstance(v, float) else "int"

    # ---- the program ----------------------------------------------------------------------------

    def compile(self, tree):
        main = []
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                if node.name in self.functions:
                    raise CompileError(node, f"{node.name} defined twice")
                self.functions[node.name] = Function(node)
            elif isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant) and isinstance(
                    node.value.value, str):
                continue  # a docstring
            elif self.declaration(node):
                continue
            else:
                main.append(node)
        for f in self.functions.values():
            for p, kind in f.params:
                self.globals[f"{f.name}__{p}"] = kind
            if f.result:
                self.globals[f"{f.name}__"] = f.result
            self.collect_locals(f)
        for node in main:
            self.statement(node)
        self.emit("END")
        for f in self.functions.values():
            self.current = f
            self.place(f"sub_{f.name}")
            for node in f.node.body:
                self.statement(node)
            self.mark_line(f.node.body[-1])
            self.emit("RETURN")
            self.current = None
        return self.output()

    def declaration(self, node):
        """Handles a module-level constant, global or array definition; False for anything else."""
        if not isinstance(node, ast.Assign) or len(node.targets) != 1 or not isinstance(node.targets[0], ast.Name):
            return False
        name = node.targets[0].id
        if name == "RENDER_MODE":
            self.header.append(f".render {self.constant(node.value)}")
            return True
        if name == "COMPANY":
            self.header.append(f".company {quote(self.constant(node.value))}")
            return True
        value = self.constant(node.value)
        if name.isupper() and value is not None:
            if name in self.constants:
                raise CompileError(node, f"constant {name} defined twice")
            self.constants[name] = value
            return True
        if value is not None and name not in self.globals and name not in self.arrays:
            self.globals[name] = self.kind_of_value(value)
            self.global_values[name] = value
            return True
        v = node.value
        if (isinstance(v, ast.BinOp) and isinstance(v.op, ast.Mult) and isinstance(v.left, ast.List)
                and len(v.left.elts) == 1):
            element = self.constant(v.left.elts[0])
            count = self.constant(v.right)
            if element in (0, 0.0) and isinstance(count, int) and count > 0:
                self.arrays[name] = (self.kind_of_value(element), count)
                return True
        return False

    def collect_locals(self, f):
        """Gives every name a subroutine assigns (and has not declared global) its kind."""
        for node in ast.walk(f.node):
            if isinstance(node, ast.Global):
                f.globals_declared.update(node.names)
        self.current = f
        for node in ast.walk(f.node):
            if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                self.declare_local(node, node.target.id, node.annotation.id)
        # Kinds of the other locals come from their first assignment, in text order.
        assigns = [n for n in ast.walk(f.node) if isinstance(n, (ast.Assign, ast.AugAssign, ast.For))]
        assigns.sort(key=lambda n: (n.lineno, n.col_offset))
        for node in assigns:
            if isinstance(node, ast.For):
                t = node.target
                if isinstance(t, ast.Name) and t.id not in f.globals_declared:
                    self.declare_local(node, t.id, "int")
                continue
            for t in node.targets if isinstance(node, ast.Assign) else [node.target]:
                if isinstance(t, ast.Name) and t.id not in f.globals_declared and t.id not in f.locals and not any(
                        p == t.id for p, _ in f.params):
                    self.declare_local(node, t.id, self.kind(node.value))
        self.current = None

    def declare_local(self, node, name, kind):
        f = self.current
        if any(p == name for p, _ in f.params) or name in f.locals:
            return
        if kind not in KINDS:
            raise CompileError(node, f"'{name}' needs a kind: int, float or str")
        f.locals[name] = kind
        self.globals[f"{f.name}__{name}"] = kind

    def output(self):
        lines = [f"; Made by tools/qpyc.py from {self.source_name}: edit that file, not this one."]
        lines += self.header
        lines.append(f'.file "{self.source_name}"')
        for name, kind in self.globals.items():
            directive = {"int": ".int", "float": ".float", "str": ".str"}[kind]
            if name in self.global_values:
                value = self.global_values[name]
                text = quote(value) if kind == "str" else float_text(value) if kind == "float" else str(value)
                lines.append(f"{directive} {name} = {text}")
            else:
                lines.append(f"{directive} {name}")
        for name, (kind, count) in self.arrays.items():
            array_kind = {"int": "int", "float": "float"}[kind]
            lines.append(f".array {name} {array_kind}[{count - 1}]")
        return "\n".join(lines + self.code) + "\n"

    # ---- statements -----------------------------------------------------------------------------

    def statement(self, node):
        self.mark_line(node)
        method = getattr(self, "stmt_" + type(node).__name__, None)
        if method is None:
            raise CompileError(node, f"{type(node).__name__} statements are not supported")
        method(node)

    def stmt_Pass(self, node):
        pass

    def stmt_Global(self, node):
        if self.current is None:
            raise CompileError(node, "global outside a subroutine")

    def stmt_Expr(self, node):
        if isinstance(node.value, ast.Constant) and isinstance(node.value.value, str):
            return  # a docstring
        if not isinstance(node.value, ast.Call):
            raise CompileError(node, "an expression statement must be a call")
        kind = self.call(node.value, want_result=False)
        if kind == "str":
            self.emit("POPSTR")
        elif kind is not None:
            self.emit("POP")

    def stmt_Assign(self, node):
        if len(node.targets) != 1:
            raise CompileError(node, "one target per assignment")
        self.assign(node, node.targets[0], node.value)

    def stmt_AnnAssign(self, node):
        if node.value is None:
            return
        self.assign(node, node.target, node.value)

    def assign(self, node, target, value):
        if isinstance(target, ast.Subscript):
            name = target.value.id if isinstance(target.value, ast.Name) else None
            if name not in self.arrays:
                raise CompileError(node, "only global arrays take subscripts")
            kind = self.arrays[name][0]
            self.emit(f"LOADGARRAY {name}")
            self.expr(target.slice, "int")
            self.expr(value, kind)
            self.emit(f"ASET{SUFFIX[kind]}")
            return
        if not isinstance(target, ast.Name):
            raise CompileError(node, "assignments go to names or array elements")
        stored, kind = self.target(node, target.id, self.kind(value))
        self.expr(value, kind)
        self.emit(f"STOREG{SUFFIX[kind]} {stored}")

    def stmt_AugAssign(self, node):
        binary = ast.BinOp(left=copy_load(node.target), op=node.op, right=node.value)
        ast.copy_location(binary, node)
        self.assign(node, node.target, binary)

    def stmt_If(self, node):
        end = self.new_label("endif")
        otherwise = self.new_label("else") if node.orelse else end
        self.condition(node.test)
        self.emit(f"JZ {otherwise}")
        for s in node.body:
            self.statement(s)
        if node.orelse:
            self.emit(f"JMP {end}")
            self.place(otherwise)
            for s in node.orelse:
                self.statement(s)
        self.place(end)

    def stmt_While(self, node):
        if node.orelse:
            raise CompileError(node, "while ... else is not supported")
        top, end = self.new_label("while"), self.new_label("wend")
        self.place(top)
        constant = self.constant(node.test)
        if constant is None:
            self.condition(node.test)
            self.emit(f"JZ {end}")
        elif not constant:
            self.emit(f"JMP {end}")
        self.loops.append((top, end))
        for s in node.body:
            self.statement(s)
        self.loops.pop()
        self.emit(f"JMP {top}")
        self.place(end)

    def stmt_For(self, node):
        it = node.iter
        if (node.orelse or not isinstance(node.target, ast.Name) or not isinstance(it, ast.Call)
                or not isinstance(it.func, ast.Name) or it.func.id != "range" or not 1 <= len(it.args) <= 3):
            raise CompileError(node, "only 'for name in range(...)' loops are supported")
        args = it.args
        start, stop = (ast.Constant(0), args[0]) if len(args) == 1 else (args[0], args[1])
        step = self.constant(args[2]) if len(args) == 3 else 1
        if not isinstance(step, int) or step == 0:
            raise CompileError(node, "the step of range must be a constant integer other than 0")
        name, kind = self.target(node, node.target.id, "int")
        if kind != "int":
            raise CompileError(node, f"'{node.target.id}' must be an int to count a loop")
        limit = self.new_label("limit")
        self.globals[limit] = "int"
        self.expr(start, "int")
        self.emit(f"STOREGINT {name}")
        self.expr(stop, "int")
        self.emit(f"STOREGINT {limit}")
        top, step_label, end = self.new_label("for"), self.new_label("next"), self.new_label("fend")
        self.place(top)
        self.emit(f"LOADGINT {name}")
        self.emit(f"LOADGINT {limit}")
        self.emit("LTI" if step > 0 else "GTI")
        self.emit(f"JZ {end}")
        self.loops.append((step_label, end))
        for s in node.body:
            self.statement(s)
        self.loops.pop()
        self.place(step_label)
        self.emit(f"LOADGINT {name}")
        self.emit(f"PUSHINT {step}")
        self.emit("ADDI")
        self.emit(f"STOREGINT {name}")
        self.emit(f"JMP {top}")
        self.place(end)

    def stmt_Break(self, node):
        if not self.loops:
            raise CompileError(node, "break outside a loop")
        self.emit(f"JMP {self.loops[-1][1]}")

    def stmt_Continue(self, node):
        if not self.loops:
            raise CompileError(node, "continue outside a loop")
        self.emit(f"JMP {self.loops[-1][0]}")

    def stmt_Return(self, node):
        f = self.current
        if f is None:
            raise CompileError(node, "return outside a subroutine")
        if node.value is not None:
            if f.result is None:
                raise CompileError(node, f"{f.name} has no result")
            self.expr(node.value, f.result)
            self.emit(f"STOREG{SUFFIX[f.result]} {f.name}__")
        elif f.result is not None:
            raise CompileError(node, f"{f.name} must return a {f.result}")
        self.emit("RETURN")

    # ---- expressions ----------------------------------------------------------------------------

    def kind(self, node):
        """The kind an expression gives, without emitting anything."""
        c = self.constant(node)
        if c is not None:
            return self.kind_of_value(c)
        if isinstance(node, ast.Name):
            return self.variable(node, node.id)[1]
        if isinstance(node, ast.Subscript):
            name = node.value.id if isinstance(node.value, ast.Name) else None
            if name not in self.arrays:
                raise CompileError(node, "only global arrays take subscripts")
            return self.arrays[name][0]
        if isinstance(node, ast.UnaryOp):
            return "int" if isinstance(node.op, (ast.Not, ast.Invert)) else self.kind(node.operand)
        if isinstance(node, (ast.Compare, ast.BoolOp)):
            return "int"
        if isinstance(node, ast.BinOp):
            a, b = self.kind(node.left), self.kind(node.right)
            if "str" in (a, b):
                if a == b == "str" and isinstance(node.op, ast.Add):
                    return "str"
                raise CompileError(node, "texts only join with +")
            if isinstance(node.op, ast.Div):
                return "float"
            if isinstance(node.op, (ast.BitAnd, ast.BitOr, ast.BitXor, ast.LShift, ast.RShift)):
                return "int"
            return "float" if "float" in (a, b) else "int"
        if isinstance(node, ast.IfExp):
            a, b = self.kind(node.body), self.kind(node.orelse)
            return "float" if "float" in (a, b) and "str" not in (a, b) else a
        if isinstance(node, ast.Call):
            return self.call_kind(node)
        raise CompileError(node, f"{type(node).__name__} expressions are not supported")

    def expr(self, node, want=None):
        """Emits the expression, converted to the wanted kind when one is given."""
        have = self.kind(node)
        if have is None:
            raise CompileError(node, "this call gives no value")
        if want is not None and have != want:
            if have == "int" and want == "float":
                c = self.constant(node)
                if c is not None:
                    self.emit(f"PUSHFLOAT {float_text(float(c))}")
                    return
                self.expr(node)
                self.emit("ITOF")
                return
            raise CompileError(node, f"{with_article(want)} is needed here, not {with_article(have)}")
        c = self.constant(node)
        if c is not None:
            if have == "str":
                self.emit(f"PUSHSTR {quote(c)}")
            elif have == "float":
                self.emit(f"PUSHFLOAT {float_text(c)}")
            else:
                self.emit(f"PUSHINT {int(c)}")
            return
        method = getattr(self, "expr_" + type(node).__name__)
        method(node, have)

    def expr_Name(self, node, kind):
        stored, _ = self.variable(node, node.id)
        self.emit(f"LOADG{SUFFIX[kind]} {stored}")

    def expr_Subscript(self, node, kind):
        self.emit(f"LOADGARRAY {node.value.id}")
        self.expr(node.slice, "int")
        self.emit(f"AGET{SUFFIX[kind]}")

    def expr_UnaryOp(self, node, kind):
        if isinstance(node.op, ast.Not):
            self.condition(node.operand)
            self.emit("LNOT")
        elif isinstance(node.op, ast.Invert):
            self.expr(node.operand, "int")
            self.emit("NOT")
        elif isinstance(node.op, ast.USub):
            self.expr(node.operand, kind)
            self.emit("NEGF" if kind == "float" else "NEGI")
        elif isinstance(node.op, ast.UAdd):
            self.expr(node.operand, kind)
        else:
            raise CompileError(node, "unsupported unary operator")

    def expr_BinOp(self, node, kind):
        if kind == "str":
            self.expr(node.left, "str")
            self.expr(node.right, "str")
            self.emit("CONCAT")
            return
        int_ops = {ast.Add: "ADDI", ast.Sub: "SUBI", ast.Mult: "MULI", ast.FloorDiv: "DIVI", ast.Mod: "MODI",
                   ast.Pow: "POWI", ast.BitAnd: "AND", ast.BitOr: "OR", ast.BitXor: "XOR", ast.LShift: "SHL",
                   ast.RShift: "SHR"}
        float_ops = {ast.Add: "ADDF", ast.Sub: "SUBF", ast.Mult: "MULF", ast.Div: "DIVF", ast.Mod: "MODF",
                     ast.Pow: "POWF"}
        table = float_ops if kind == "float" else int_ops
        op = table.get(type(node.op))
        if op is None:
            raise CompileError(node, f"{type(node.op).__name__} is not supported on {kind} values")
        self.expr(node.left, kind)
        self.expr(node.right, kind)
        self.emit(op)

    def expr_BoolOp(self, node, kind):
        op = "LAND" if isinstance(node.op, ast.And) else "LOR"
        self.condition(node.values[0])
        for v in node.values[1:]:
            self.condition(v)
            self.emit(op)

    def expr_Compare(self, node, kind):
        # a < b < c is (a < b) and (b < c); the middle operand is evaluated twice.
        operands = [node.left] + node.comparators
        for i, op in enumerate(node.ops):
            self.compare(node, operands[i], op, operands[i + 1])
            if i > 0:
                self.emit("LAND")

    def compare(self, node, left, op, right):
        a, b = self.kind(left), self.kind(right)
        if "str" in (a, b):
            if a != b:
                raise CompileError(node, "a text compares only with a text")
            common, suffix = "str", "S"
        else:
            common = "float" if "float" in (a, b) else "int"
            suffix = "F" if common == "float" else "I"
        names = {ast.Lt: "LT", ast.LtE: "LE", ast.Gt: "GT", ast.GtE: "GE", ast.Eq: "EQ", ast.NotEq: "NE"}
        name = names.get(type(op))
        if name is None:
            raise CompileError(node, "unsupported comparison")
        self.expr(left, common)
        self.expr(right, common)
        self.emit(name + suffix)

    def expr_IfExp(self, node, kind):
        otherwise, end = self.new_label("else"), self.new_label("endif")
        self.condition(node.test)
        self.emit(f"JZ {otherwise}")
        self.expr(node.body, kind)
        self.emit(f"JMP {end}")
        self.place(otherwise)
        self.expr(node.orelse, kind)
        self.place(end)

    def expr_Call(self, node, kind):
        self.call(node, want_result=True)

    def condition(self, node):
        """Emits an int that is 0 for false: a float is compared with 0."""
        kind = self.kind(node)
        if kind == "str":
            raise CompileError(node, "a text is not a condition")
        self.expr(node)
        if kind == "float":
            self.emit("PUSHFLOAT 0")
            self.emit("NEF")

    # ---- calls ----------------------------------------------------------------------------------

    def call_name(self, node):
        if not isinstance(node.func, ast.Name):
            raise CompileError(node, "only plain names can be called")
        if node.keywords:
            raise CompileError(node, "calls take no keyword arguments")
        return node.func.id

    def call_kind(self, node, want_result=True):
        name = self.call_name(node)
        if name in ("int", "float", "str"):
            return name
        if name in ("sync", "end"):
            return None
        if name in self.functions:
            return self.functions[name].result
        key, result, _ = self.choose_command(node, want_result)
        return result

    def choose_command(self, node, want_result):
        name = self.call_name(node)
        candidates = self.commands.get(name.upper())
        if not candidates:
            raise CompileError(node, f"no command or subroutine named '{name}'")
        kinds = [self.kind(a) for a in node.args]

        def fits(args, exact):
            if len(args) != len(kinds):
                return False
            return all(h == w or (not exact and h == "int" and w == "float") for h, w in zip(kinds, args))

        for exact in (True, False):
            matching = [c for c in candidates if fits(c[2], exact)]
            if matching:
                with_result = [c for c in matching if c[1] is not None]
                without = [c for c in matching if c[1] is None]
                preferred = (with_result or without) if want_result else (without or with_result)
                return preferred[0]
        shapes = ", ".join(f"{name}({', '.join(c[2])})" for c in candidates)
        raise CompileError(node, f"no form of '{name}' takes ({', '.join(kinds)}); there are {shapes}")

    def call(self, node, want_result):
        """Emits the call; returns the kind it leaves on the stacks (None for nothing)."""
        name = self.call_name(node)
        args = node.args
        if name in ("int", "float", "str"):
            if len(args) != 1:
                raise CompileError(node, f"{name}() takes one value")
            have = self.kind(args[0])
            self.expr(args[0])
            if name == "int" and have == "float":
                self.emit("FTOI")
            elif name == "float" and have == "int":
                self.emit("ITOF")
            elif name == "str" and have != "str":
                self.emit("STR_S_L" if have == "int" else "STR_S_F")
            elif name != have:
                raise CompileError(node, f"{name}() of a {have} is not supported")
            return name
        if name in ("sync", "end"):
            if args:
                raise CompileError(node, f"{name}() takes nothing")
            self.emit("YIELDSYNC" if name == "sync" else "END")
            return None
        if name in self.functions:
            f = self.functions[name]
            if len(args) != len(f.params):
                raise CompileError(node, f"{name} takes {len(f.params)} values")
            for a, (p, kind) in zip(args, f.params):
                self.expr(a, kind)
            for p, kind in reversed(f.params):
                self.emit(f"STOREG{SUFFIX[kind]} {f.name}__{p}")
            self.emit(f"GOSUB sub_{f.name}")
            if want_result:
                if f.result is None:
                    raise CompileError(node, f"{name} gives no value")
                self.emit(f"LOADG{SUFFIX[f.result]} {f.name}__")
                return f.result
            return None
        key, result, params = self.choose_command(node, want_result)
        for a, kind in zip(args, params):
            self.expr(a, kind)
        self.emit(key)
        if want_result and result is None:
            raise CompileError(node, f"{key} gives no value")
        return result


def with_article(kind):
    return ("an " if kind == "int" else "a ") + kind


def copy_load(target):
    node = ast.parse(ast.unparse(target), mode="eval").body
    return ast.copy_location(node, target)


def quote(text):
    out = ['"']
    for ch in text:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 32:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def float_text(value):
    # The nearest 32-bit float, written so that the assembler reads back the same bits.
    return repr(struct.unpack("<f", struct.pack("<f", float(value)))[0])


def parse_program(path, seen=None):
    """The module with every `from name import *` replaced by the body of name.qpy beside it (each
    file once); every node remembers its file for line records and messages."""
    seen = set() if seen is None else seen
    folder, name = os.path.split(path)
    seen.add(name)
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), filename=name)
    for node in ast.walk(tree):
        node.qfile = name
    body = []
    for node in tree.body:
        if isinstance(node, ast.ImportFrom) and [a.name for a in node.names] == ["*"] and not node.level:
            included = node.module + ".qpy"
            if included not in seen:
                body += parse_program(os.path.join(folder, included), seen).body
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            raise CompileError(node, "only 'from name import *' of a file beside this one is supported")
        else:
            body.append(node)
    tree.body = body
    return tree


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("command_list")
    parser.add_argument("-o", "--output", required=True)
    options = parser.parse_args()
    name = os.path.basename(options.source)
    try:
        tree = parse_program(options.source)
        result = Compiler(read_commands(options.command_list), name).compile(tree)
    except SyntaxError as e:
        print(f"{e.filename}:{e.lineno}: {e.msg}", file=sys.stderr)
        return 1
    except CompileError as e:
        print(f"{e.file or name}:{e.line}: {e}", file=sys.stderr)
        return 1
    with open(options.output, "w", encoding="utf-8") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
