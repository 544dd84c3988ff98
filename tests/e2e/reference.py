"""A small reference of what the program makes of a table: the line reader of its text
files and the merge of the transpose pass, step by step, on bytes."""


class InputPastEnd(Exception):
    """The program's error 62: a line read when no byte is left."""


class LineReader:
    """Reads lines as the program's text files do: CR ends a line and takes an LF
    after it along; an LF and a run of LFs keep a CR right behind them as text (a
    NUL between them breaks the run); 1Ah ends the data; NUL bytes are dropped."""

    def __init__(self, data: bytes):
        end = data.find(b"\x1a")
        self.data = data if end < 0 else data[:end]
        self.position = 0

    def at_end(self) -> bool:
        return self.position >= len(self.data)

    def read_line(self) -> bytes:
        if self.at_end():
            raise InputPastEnd()
        data, line = self.data, bytearray()
        while self.position < len(data):
            byte = data[self.position]
            self.position += 1
            if byte == 0x0D:
                if self.position < len(data) and data[self.position] == 0x0A:
                    self.position += 1
                break
            if byte == 0x0A:
                line.append(byte)
                while self.position < len(data) and data[self.position] == 0x0A:
                    line.append(0x0A)
                    self.position += 1
                if self.position < len(data) and data[self.position] == 0x0D:
                    line.append(0x0D)
                    self.position += 1
            elif byte != 0x00:
                line.append(byte)
        return bytes(line)


def lines_of(data: bytes) -> list[bytes]:
    reader, lines = LineReader(data), []
    while not reader.at_end():
        lines.append(reader.read_line())
    return lines


def transpose_states(table: bytes) -> list[bytes]:
    """The result file after the set-up and after each input line, in order.
    Raises InputPastEnd where the program ends with error 62."""
    lines = lines_of(table)
    columns = max((line.count(b";") for line in lines), default=0) + 1
    result = b"\r\n" * columns
    states = [result]
    for row, line in enumerate(lines, start=1):
        reader, rest, merged = LineReader(result), line, bytearray()
        for _ in range(columns):
            if b";" in rest:
                field, rest = rest.split(b";", 1)
            else:
                field, rest = rest, b""
            merged += reader.read_line()
            if row > 1:
                merged += b";"
            merged += field + b"\r\n"
        result = bytes(merged)
        states.append(result)
    return states


def transpose(table: bytes) -> bytes:
    return transpose_states(table)[-1]
