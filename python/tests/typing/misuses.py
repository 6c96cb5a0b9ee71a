"""Misuses that the installed stubs let a type checker catch: each line marked "error" must be
reported, which only a checker that found jotwick's types can do."""

import jotwick

log = jotwick.Log()
log.set(1, "text")  # error: a tag is a text
size: int = log.get_bytes("scan")  # error: bytes, not int
log.save(3.5)  # error: not a path
jotwick.distance("a", "b", words="yes")  # error: a flag
log.no_such_method()  # error: no such method
text: str = log.get("scan", required=False)  # error: may be None
