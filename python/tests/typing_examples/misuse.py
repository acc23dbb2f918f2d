"""Misuse of qxenvelope that mypy --strict must refuse, each on a line marked with the error expected there."""

import qxenvelope as qx

session = qx.Session("k")
envelope = session.seal(b"data")

session.seal("text is not bytes")  # E: Argument 1 to "seal" of "Session" has incompatible type "str"
qx.seal("text", "k")  # E: Argument 1 to "seal" has incompatible type "str"
session.open("text")  # E: Argument 1 to "open" of "Session" has incompatible type "str"
qx.open("text", "k")  # E: Argument 1 to "open" has incompatible type "str"
qx.inspect("text")  # E: Argument 1 to "inspect" has incompatible type "str"
session.open_many(["text"])  # E: List item 0 has incompatible type "str"
session.open_many(envelope)  # E: Argument 1 to "open_many" of "Session" has incompatible type "bytes"
session.open_many([envelope], on_error="skip")  # E: Argument "on_error" to "open_many" of "Session"
session.open(envelope, True)  # E: Too many positional arguments for "open" of "Session"
qx.Session(3)  # E: Argument 1 to "Session" has incompatible type "int"
qx.open(envelope, 3)  # E: Argument 2 to "open" has incompatible type "int"
qx.Key.text(None)  # E: Argument 1 to "text" of "Key" has incompatible type "None"
qx.inspect(envelope).version = 3  # E: Property "version" defined in "EnvelopeInfo" is read-only
qx.inspect(envelope).structure_code += 1  # E: Property "structure_code" defined in "EnvelopeInfo" is read-only
opened: list[bytes] = session.open_many([envelope])  # E: Incompatible types in assignment
