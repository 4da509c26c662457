#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target's corpus: small valid examples, byte by byte as
the targets read them. Run from anywhere; existing seeds are overwritten, other files (crash
inputs kept as regression cases) are left alone."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    path = os.path.join(HERE, target, "corpus", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


# --- protobuf wire encoding, enough for the messages below -------------------------------
def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def vfield(number, value):
    return varint(number << 3) + varint(value)


def lfield(number, payload):
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return varint((number << 3) | 2) + varint(len(payload)) + payload


def ffield(number, value):
    return varint((number << 3) | 1) + struct.pack("<q", value)


def frame(mode, coord, rpc_type, body, raw=None):
    header = vfield(1, mode) + vfield(2, coord) + vfield(3, rpc_type)
    inner = lfield(1, header) + lfield(2, body)
    if raw is not None:
        inner += lfield(3, raw)
    return varint(len(inner)) + inner


# --- client, from the server ---------------------------------------------------------------
RESPONSE, RESPONSE_FAILURE = 1, 2
infos = lfield(1, "Raziv") + lfield(2, "1.19.0") + vfield(3, 1) + vfield(4, 19)
handshake_ok = vfield(2, 5) + vfield(3, 1) + lfield(6, infos)
write("HandshakeReply", "success", frame(RESPONSE, 1, 0, handshake_ok))
write("HandshakeReply", "version-mismatch",
      frame(RESPONSE, 1, 0, vfield(2, 4) + vfield(3, 2) + lfield(4, "e1") + lfield(5, "old")))
write("HandshakeReply", "auth-required",
      frame(RESPONSE, 1, 0, vfield(2, 5) + vfield(3, 5) + lfield(7, "PLAIN") + lfield(7, "kerberos")))
write("HandshakeReply", "failure-record",
      frame(RESPONSE_FAILURE, 1, 0, lfield(1, "id") + vfield(3, 1) + lfield(4, "refused")))
write("HandshakeReply", "short-prefix", b"\x85")
# A refusal whose length, 23, is also a TLS record's content type; and a real TLS alert.
write("HandshakeReply", "refusal-of-23",
      frame(RESPONSE_FAILURE, 1, 0, lfield(4, "refused now")))
write("HandshakeReply", "tls-alert", b"\x15\x03\x03\x00\x02\x02\x46")

write("RpcFrame", "response", frame(RESPONSE, 7, 6, lfield(1, "x") + vfield(2, 3)))
write("RpcFrame", "with-raw", frame(RESPONSE, 2, 6, vfield(2, 1), raw=b"\x01\x02\x03\x04"))
write("RpcFrame", "ping", frame(3, 0, 1, b""))
write("RpcFrame", "long-prefix", b"\xff\xff\xff\xff\x0f")


# Types and modes of the record batches.
TYPES = {"TINYINT": 3, "INT": 5, "BIGINT": 6, "DECIMAL9": 7, "DECIMAL18": 8,
         "DECIMAL28SPARSE": 9, "DECIMAL38SPARSE": 10, "DATE": 12, "TIME": 13, "TIMESTAMPTZ": 15,
         "TIMESTAMP": 16, "INTERVAL": 17, "FLOAT8": 19, "BIT": 20, "VARCHAR": 24,
         "VARBINARY": 26, "DECIMAL28DENSE": 33, "DECIMAL38DENSE": 34, "INTERVALYEAR": 38,
         "INTERVALDAY": 39, "VARDECIMAL": 43}
OPTIONAL, REQUIRED = 0, 1


def column(name, minor, mode, count, data, scale=None):
    major = vfield(1, minor) + vfield(2, mode)
    if scale is not None:
        major += vfield(5, scale)
    field = lfield(1, major) + lfield(2, vfield(1, 0) + lfield(2, name)) + vfield(4, count) + \
        vfield(7, len(data))
    return field, data


def batch(rows, columns):
    fields = b"".join(lfield(2, f) for f, _ in columns)
    header = vfield(2, rows) + lfield(3, vfield(1, rows) + fields)
    return struct.pack("<H", len(header)) + header + b"".join(d for _, d in columns)


def offsets(values):
    out, end = [0], 0
    for v in values:
        end += len(v)
        out.append(end)
    return struct.pack("<%dI" % len(out), *out) + b"".join(values)


ints = struct.pack("<3i", 1, -2, 2147483647)
write("RecordBatch", "ints", batch(3, [column("i", TYPES["INT"], REQUIRED, 3, ints)]))
write("RecordBatch", "nullable-varchar", batch(3, [
    column("s", TYPES["VARCHAR"], OPTIONAL, 3, b"\x01\x00\x01" + offsets([b"ab", b"", b"xyz"]))]))
write("RecordBatch", "decimals", batch(2, [
    column("d9", TYPES["DECIMAL9"], REQUIRED, 2, struct.pack("<2i", 12345, -5), scale=2),
    column("d38", TYPES["DECIMAL38SPARSE"], OPTIONAL, 2,
           b"\x01\x01" + struct.pack("<12I", 0x80000000 | 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 7),
           scale=9),
    column("vd", TYPES["VARDECIMAL"], REQUIRED, 2, offsets([b"\x01\x00", b"\xff"]), scale=3)]))
write("RecordBatch", "temporal", batch(1, [
    column("d", TYPES["DATE"], REQUIRED, 1, struct.pack("<q", 1700000000000)),
    column("t", TYPES["TIME"], REQUIRED, 1, struct.pack("<I", 45296789)),
    column("ts", TYPES["TIMESTAMP"], OPTIONAL, 1, b"\x01" + struct.pack("<q", -1)),
    column("iy", TYPES["INTERVALYEAR"], REQUIRED, 1, struct.pack("<i", -14)),
    column("id", TYPES["INTERVALDAY"], REQUIRED, 1, struct.pack("<2i", 3, 3723004)),
    column("iv", TYPES["INTERVAL"], REQUIRED, 1, struct.pack("<3i", 13, -2, 5000))]))
write("RecordBatch", "empty", batch(0, [column("e", TYPES["BIGINT"], OPTIONAL, 0, b"")]))

# ValueVector: type index, mode, scale, count, then the column's bytes.
VV_TYPES = ["TINYINT", "SMALLINT", "INT", "BIGINT", "FLOAT4", "FLOAT8", "DECIMAL9", "DECIMAL18",
            "DECIMAL28SPARSE", "DECIMAL38SPARSE", "DECIMAL28DENSE", "DECIMAL38DENSE", "VARDECIMAL",
            "DATE", "TIME", "TIMESTAMP", "TIMESTAMPTZ", "INTERVAL", "INTERVALYEAR",
            "INTERVALDAY", "BIT", "VARCHAR", "VARBINARY", "LATE"]


def vector(name, optional, scale, count, data):
    return struct.pack("<BBiH", VV_TYPES.index(name), 1 if optional else 0, scale, count) + data


write("ValueVector", "decimal18", vector("DECIMAL18", False, 4, 2, struct.pack("<2q", -123456789, 7)))
write("ValueVector", "decimal28-dense", vector("DECIMAL28DENSE", False, 5, 1,
                                               bytes([0x80, 0, 0, 1, 0x40, 0, 0, 2, 0, 0, 0, 3])))
write("ValueVector", "decimal38-dense", vector("DECIMAL38DENSE", True, 10, 1,
                                               b"\x01" + bytes([0x01] + [0x11] * 15)))
write("ValueVector", "decimal28-sparse", vector("DECIMAL28SPARSE", False, 12, 1,
                                                struct.pack("<5I", 0, 1, 999999999, 5, 0)))
write("ValueVector", "vardecimal-scale", vector("VARDECIMAL", True, -3, 2,
                                                b"\x01\x01" + offsets([b"\x80\x00\x01", b"\x7f"])))
write("ValueVector", "interval-day", vector("INTERVALDAY", True, 0, 2,
                                            b"\x01\x00" + struct.pack("<4i", -1, -86399999, 0, 0)))
write("ValueVector", "interval", vector("INTERVAL", False, 0, 1, struct.pack("<3i", -25, 40, -1)))
write("ValueVector", "timestamptz", vector("TIMESTAMPTZ", False, 0, 1,
                                           struct.pack("<qi", 253402300799999, 60)))
write("ValueVector", "varbinary", vector("VARBINARY", False, 0, 2, offsets([b"\x00\xff", b"z"])))
write("ValueVector", "bit", vector("BIT", True, 0, 9, b"\x01" * 9 + b"\xa5\x01"))

# ServerBody: a byte choosing the type (its low four bits, in the order of ServerBodyFuzz.cpp)
# and the client log (the next two: off, errors, most detailed), then the body.
BODY_TYPES = ["RpcHeader", "BitToUserHandshake", "RazivPBError", "SaslMessage", "QueryId",
              "QueryData", "QueryResult", "GetCatalogsResp", "GetSchemasResp", "GetTablesResp",
              "GetColumnsResp", "GetServerMetaResp", "CreatePreparedStatementResp",
              "RazivServiceInstance", "RunQuery", "UserToBitHandshake"]
LOG_OFF, LOG_ERRORS, LOG_TRACE = 0, 1, 2
OK_STATUS, FAILED_STATUS = 1, 2
BAD_TEXT = b"bad\xffname"
query_id = ffield(1, 7) + ffield(2, -7)
int_column = column("i", TYPES["INT"], REQUIRED, 3, ints)
bad_column = column(BAD_TEXT, TYPES["INT"], REQUIRED, 3, ints)
query_data = lfield(1, query_id) + vfield(2, 3) + lfield(3, vfield(1, 3) + lfield(2, int_column[0]))
bad_query_data = lfield(1, query_id) + vfield(2, 3) + \
    lfield(3, vfield(1, 3) + lfield(2, bad_column[0]))
failed_result = vfield(1, 4) + lfield(2, query_id) + lfield(3, lfield(1, "e-1") + lfield(4, BAD_TEXT))
catalogs_answer = vfield(1, OK_STATUS) + lfield(2, lfield(1, "RAZIV") + lfield(2, "The catalog"))
schemas_answer = vfield(1, OK_STATUS) + lfield(2, lfield(1, "RAZIV") + lfield(2, "main") +
                                              lfield(4, "file") + lfield(5, "NO"))
tables_answer = vfield(1, OK_STATUS) + lfield(2, lfield(2, "main") + lfield(3, "t") +
                                             lfield(4, "TABLE"))
columns_answer = vfield(1, OK_STATUS) + lfield(2, lfield(3, "t") + lfield(4, BAD_TEXT) +
                                              vfield(5, 1) + vfield(7, 1) + lfield(8, "INTEGER"))
server_meta_answer = vfield(1, OK_STATUS) + lfield(2, lfield(4, ".") +
                                                  lfield(8, vfield(1, 5) + vfield(2, 24)) +
                                                  lfield(14, '"') + lfield(43, "KEY"))
# A conversion without its "to", beside a key word that is no UTF-8.
server_meta_missing = vfield(1, OK_STATUS) + lfield(2, lfield(8, vfield(1, 5)) +
                                                   lfield(43, BAD_TEXT))
prepared_answer = vfield(1, OK_STATUS) + lfield(2, lfield(1, lfield(4, "n") + lfield(6, "INTEGER") +
                                                          vfield(8, 10)) +
                                               lfield(2, lfield(1, b"\x01\x02")))


def body(type_name, log, data):
    return bytes([BODY_TYPES.index(type_name) | log << 4]) + data


write("ServerBody", "handshake", body("BitToUserHandshake", LOG_TRACE, handshake_ok))
write("ServerBody", "failure", body("RazivPBError", LOG_ERRORS,
                                    lfield(1, "id") + vfield(3, 1) + lfield(4, "refused")))
write("ServerBody", "sasl", body("SaslMessage", LOG_TRACE,
                                 lfield(1, "PLAIN") + lfield(2, b"\x00\xff") + vfield(3, 1)))
write("ServerBody", "data", body("QueryData", LOG_TRACE, query_data))
write("ServerBody", "data-bad-name", body("QueryData", LOG_TRACE, bad_query_data))
write("ServerBody", "result-failed", body("QueryResult", LOG_TRACE, failed_result))
write("ServerBody", "columns", body("GetColumnsResp", LOG_ERRORS, columns_answer))
write("ServerBody", "server-meta", body("GetServerMetaResp", LOG_TRACE, server_meta_answer))
write("ServerBody", "server-meta-missing-to", body("GetServerMetaResp", LOG_ERRORS,
                                                   server_meta_missing))
write("ServerBody", "prepared", body("CreatePreparedStatementResp", LOG_TRACE, prepared_answer))
write("ServerBody", "run-query", body("RunQuery", LOG_OFF, vfield(2, 1) + lfield(3, BAD_TEXT)))
write("ServerBody", "handshake-request", body("UserToBitHandshake", LOG_ERRORS,
                                              vfield(3, 5) + lfield(5, lfield(1, lfield(1, "s")))))

# ServerAnswer: a byte choosing the request (its low three bits) and the client log (the next
# two), then frames: a control byte (the RPC type: 0 the request's answer, else the order of
# ServerAnswerFuzz.cpp; the mode; an id of the server's own; raw bytes), a 16-bit length and the
# body, and for raw bytes another 16-bit length and those bytes.
ROADS = ["catalogs", "schemas", "tables", "columns", "server-meta", "prepare", "query"]
OWN_ANSWER, QUERY_HANDLE, QUERY_DATA, QUERY_RESULT = 0, 1, 2, 3
M_RESPONSE, M_REQUEST, M_FAILURE = 0, 1, 2


def answer_frame(kind, mode, data, raw=None, server_id=False):
    control = kind | mode << 4 | (0x40 if server_id else 0) | (0x80 if raw is not None else 0)
    out = bytes([control]) + struct.pack("<H", len(data)) + data
    if raw is not None:
        out += struct.pack("<H", len(raw)) + raw
    return out


def answer(road, log, *frames):
    return bytes([ROADS.index(road) | log << 3]) + b"".join(frames)


write("ServerAnswer", "catalogs", answer("catalogs", LOG_TRACE,
                                         answer_frame(OWN_ANSWER, M_RESPONSE, catalogs_answer)))
write("ServerAnswer", "schemas", answer("schemas", LOG_ERRORS,
                                        answer_frame(OWN_ANSWER, M_RESPONSE, schemas_answer)))
write("ServerAnswer", "tables", answer("tables", LOG_OFF,
                                       answer_frame(OWN_ANSWER, M_RESPONSE, tables_answer)))
write("ServerAnswer", "columns", answer("columns", LOG_TRACE,
                                        answer_frame(OWN_ANSWER, M_RESPONSE, columns_answer)))
write("ServerAnswer", "columns-failed", answer("columns", LOG_ERRORS, answer_frame(
    OWN_ANSWER, M_RESPONSE, vfield(1, FAILED_STATUS) + lfield(3, lfield(4, "no such table")))))
write("ServerAnswer", "server-meta", answer("server-meta", LOG_TRACE,
                                            answer_frame(OWN_ANSWER, M_RESPONSE,
                                                         server_meta_answer)))
write("ServerAnswer", "server-meta-missing-to", answer("server-meta", LOG_ERRORS, answer_frame(
    OWN_ANSWER, M_RESPONSE, server_meta_missing)))
write("ServerAnswer", "prepare", answer("prepare", LOG_TRACE,
                                        answer_frame(OWN_ANSWER, M_RESPONSE, prepared_answer)))
write("ServerAnswer", "prepare-refused", answer("prepare", LOG_OFF, answer_frame(
    OWN_ANSWER, M_FAILURE, lfield(1, "id") + lfield(4, "refused"))))
write("ServerAnswer", "query", answer(
    "query", LOG_TRACE, answer_frame(QUERY_HANDLE, M_RESPONSE, query_id),
    answer_frame(QUERY_DATA, M_REQUEST, query_data, raw=int_column[1], server_id=True),
    answer_frame(QUERY_RESULT, M_REQUEST, vfield(1, 2) + lfield(2, query_id), server_id=True)))
write("ServerAnswer", "query-bad-name", answer(
    "query", LOG_TRACE, answer_frame(QUERY_HANDLE, M_RESPONSE, query_id),
    answer_frame(QUERY_DATA, M_REQUEST, bad_query_data, raw=bad_column[1], server_id=True),
    answer_frame(QUERY_RESULT, M_REQUEST, failed_result, server_id=True)))

# --- client, from the application ----------------------------------------------------------
write("ConnectString", "local", "local=127.0.0.1:31010")
write("ConnectString", "razivnode", "razivnode=db.example.com:31010")
write("ConnectString", "zookeeper", "zk=h1:2181,h2:2181/raziv/cluster")
write("ConnectString", "zookeeper-forms", "zk= ::1:2181,,127.0.0.1:02181,[h]:1/app/raziv/c")
write("ConnectString", "ipv6", "local=[::1]:31010")
write("ConnectString", "no-protocol", "=host:1/")

# --- support -------------------------------------------------------------------------------
for i, text in enumerate(["1.5", "-0.000123e-45", "  +17976931348623157e292", "4.9e-324",
                          "123456789012345678901234567890.5", "1e", ".5", "2.2250738585072011e-308",
                          "9007199254740993", "-0"]):
    write("DecimalText", "seed-%d" % i, text)
for i, text in enumerate(["0", "123", "000987654321", "9" * 134, "12a4"]):
    write("LargeIntegerText", "seed-%d" % i, text)
for i, text in enumerate(["1.5", "-123.456e-7", "0", "+99999999999999999999.1", "1e134", ".5",
                          "1." + "0" * 140, "-0.0e5"]):
    write("ExactNumericText", "seed-%d" % i, text)
for i, text in enumerate([b"\x00" + b"2024-02-29 12:34:56.123456789", b"\x00-0044-03-15",
                          b"\x00" + b"23:59:60.5", b"\x01-5 12:30:45.5", b"\x01+0 0:0:0.0",
                          bytes([2 + 4 * 9]) + b"12-11", bytes([2 + 4 * 2]) + b"-100-0",
                          b"\x03{01234567-89ab-cdef-0123-456789ABCDEF}",
                          b"\x03  01234567-89AB-CDEF-0123-456789abcdef  "]):
    write("HolderText", "seed-%d" % i, text)
for i, text in enumerate(["INTERVAL '1-2' YEAR TO MONTH", "INTERVAL -'3 4:05:06.7' DAY(3) TO SECOND(2)",
                          "INTERVAL '5' HOUR(4)", "interval '2:3' hour to minute", "   ",
                          "INTERVAL 'it''s' SECOND(2,3)"]):
    write("IntervalLiteral", "seed-%d" % i, text)
write("MessageFile", "package",
      '<?xml version="1.0" encoding="utf-8"?>\n<Messages>\n'
      '<Package ID="3" DefaultComponent="Support">\n'
      '<Error Key="A" NativeErrorCode="12" Params="1">Text %1% &amp; more</Error>\n'
      '<Error Key="B" Component="Other" NativeErrorCode="0">B</Error>\n'
      '</Package>\n<Package ID="101"><Error Key="C">c</Error></Package>\n</Messages>\n')
write("MessageFile", "not-xml", "<Messages><Package")
write("IniFile", "driver", "top=1\n[Driver]\n# comment\nkey = value ; note\nq='a b'\n"
      "[ Other ]\nk=\"x#y\"\n")
write("IniFile", "keep-case", "[driver]\nMixedCase=1\n[DRIVER]\nb = 2 #\x01")
write("IniFile", "malformed", "[Driver]\nnovalue\n")

# Converters: C type index, precision/scale byte, text (see CharacterConversionFuzz.cpp).
C_TYPES = ["STINYINT", "UTINYINT", "SSHORT", "SLONG", "ULONG", "SBIGINT", "UBIGINT", "DOUBLE",
           "FLOAT", "BIT", "NUMERIC", "DATE", "TIME", "TIMESTAMP"]
for i, (c_type, describe, text) in enumerate([
        ("SLONG", 0, " -2147483648 "), ("UTINYINT", 0, "256"), ("SBIGINT", 0, "12.5"),
        ("DOUBLE", 0, "-1.5e300"), ("FLOAT", 0, "1e39"), ("BIT", 0, "0.4"),
        ("NUMERIC", 0x23, "-123.4567"), ("DATE", 0, "{d '2024-02-29'}"),
        ("TIME", 0, "23:59:59"), ("TIMESTAMP", 9, "2024-02-29 12:34:56.123456789"),
        ("TIMESTAMP", 3, "{ts '1999-12-31 23:59:60.5'}")]):
    write("CharacterConversion", "seed-%d" % i, bytes([C_TYPES.index(c_type), describe]) +
          text.encode())

# NarrowText: set and direction (set * 2, + 1 for bytes to text), piece and target sizes (low
# and high four bits), then UTF-16LE text or the set's bytes (see NarrowTextFuzz.cpp). Sets:
# EUC-JP, Big5-HKSCS, GB18030, TIS-620 (as their locales are found), TIS-620 by name.
for i, (choice, sizes, data) in enumerate([
        (0, 0x21, "x\u00a5\u203e\u3042\u4e00y\U0001F600".encode("utf-16-le")),
        (2, 0x13, "xy\u00ca\U0001F600z\u00ca\u0304\u00ea\u030c\u00ca".encode("utf-16-le")),
        (4, 0x52, "a\u4e00\U0001F600\u20ac\ud800b".encode("utf-16-le", "surrogatepass")),
        (6, 0x30, "\u0e01\u0e3f\u20ac\u2026\u201c\u00a0".encode("utf-16-le")),
        (1, 0x21, "x\u3042\u4e00\u00a5y".encode("euc-jp") + b"\x8f\xa2\xb7\xa4"),
        (3, 0x13, b"xy\x88\x62\x88\x66\x88\xa5\xa4\x40\xff"),
        (5, 0x41, "a\u4e00\U0001F600b".encode("gb18030") + b"\x81\x30"),
        (7, 0x22, b"\xa1\xdf\x80\x85\xa0\xff")]):
    write("NarrowText", "seed-%d" % i, bytes([choice, sizes]) + data)

# IntervalText: kind (ODBC interval code - 1), leading precision, fractional precision + 2, text
# (see IntervalTextFuzz.cpp).
for i, (code, leading, fraction, text) in enumerate([
        (7, 2, 2, "1-6"), (7, 2, 2, "INTERVAL '1-6' YEAR TO MONTH"), (1, 2, 2, "1-12"),
        (10, 2, 8, "-3 04:05:06.25"), (10, 3, 8, "{INTERVAL '3 04:05:06.7' DAY(3) TO SECOND(1)}"),
        (6, 9, 11, "1.0000000001"), (13, 2, 5, "1:30"), (4, 2, 2, "178956971 0"),
        (8, 2, 2, "INTERVAL '1 30' DAY TO HOUR"), (12, 2, 0, " 25:61:01.5 ")]):
    write("IntervalText", "seed-%d" % i, bytes([code - 1, leading, fraction]) + text.encode())

# --- the driver's own layers ---------------------------------------------------------------
write("OdbcConnectionString", "dsn", "DSN=raziv;UID=alice;PWD={p;w}}d}")
write("OdbcConnectionString", "driver-first", " ;; Driver = {My Driver} ; dsn=x; Host=h ;")
write("OdbcConnectionString", "odd-keys", "a;b=1;A=2;Desc={a}}b;c} ")

# LikeMatch: selector (encoding, escape given, escape of a wrong length), pattern length,
# four escape bytes, pattern, value.
def like(encoding, escape, pattern, value, wrong_length=False):
    codec = ["utf-8", "utf-16-le", "utf-32-le"][encoding]
    selector = encoding | (0x10 if escape is not None else 0) | (0x20 if wrong_length else 0)
    p = pattern.encode(codec)
    e = (escape or "\0").encode(codec).ljust(4, b"\0")[:4]
    return bytes([selector, len(p)]) + e + p + value.encode(codec)


write("LikeMatch", "percent", like(0, None, "a%b_c%", "axxbyc  "))
write("LikeMatch", "escape-utf16", like(1, "\\", "50\\%%x", "50%ax"))
write("LikeMatch", "restart-utf32", like(2, "!", "%ab%a!_", "aab ab a_ "))
write("LikeMatch", "bad-escape", like(0, "%", "a", "a"))

write("CatalogStrip", "one", b"\x01RAZIV\nSELECT * FROM RAZIV.files.t1 WHERE x='RAZIV.a.b'")
write("CatalogStrip", "quoted", b"\x02raz\nHIVE\nSELECT [Raz].s.t, \"hive\".a.b FROM `RAZ`.s.t")
write("CatalogStrip", "none", b"\x00SELECT a.b.c FROM x")

write("EscapeRewrite", "convert", b"SELECT a,{fn CONVERT(b, SQL_BIT)}, {fn UCASE('x}')} FROM t")
write("EscapeRewrite", "nested", b"{  fn CONVERT({fn LCASE(`c}`)}, SQL_INTERVAL_DAY_TO_SECOND)}")
write("EscapeRewrite", "malformed", b"{fn CONVERT(x,'y'} '{fn z}' {fn CONVERT} \"{fn\" {fn")

# DriverText: the reader (0 type name, 1 failure text after a status byte, 2 AdvancedProperties,
# 3 ZKQuorum NUL ZKClusterID), then the text.
write("DriverText", "type-name", b"\x00TIMESTAMP WITH TIME ZONE")
write("DriverText", "failure-lost", b"\x01\x08[30002] Connection lost. [Details: reset]")
write("DriverText", "failure-canceled", b"\x01\x0c[30001]")
write("DriverText", "advanced", b"\x02 HandshakeTimeout \t= 10 ;planner.width=a=b;lead;in=v;"
      b"userName=admin;QueryTimeout=1;querytimeout=2;dangling")
write("DriverText", "quorum", b"\x03 ::1:2181,,h2:02181/app\x00cluster1")
write("DriverText", "quorum-bad", b"\x03h:99999\x00/raziv//x")

# DriverResult: the column's type (the order of DriverResultFuzz.cpp), the length of the version,
# the version, the text value.
RESULT_COLUMNS = ["ti", "si", "i", "b", "d", "w", "r", "x"]


def result(column_name, version, value):
    return bytes([RESULT_COLUMNS.index(column_name), len(version)]) + version + value


write("DriverResult", "integer", result("i", b"1.19.0", b" -42 "))
write("DriverResult", "tinyint-beyond", result("ti", b"", b"300"))
write("DriverResult", "decimal", result("d", b"2.0", b"-1234567.125"))
write("DriverResult", "wide-decimal", result("w", b"1.8.x", b"1e-7"))
write("DriverResult", "real", result("r", b"4294967296.1", b"3.4028236e38"))
write("DriverResult", "double", result("x", b"01.02.03", b"-0x1p3"))
write("DriverResult", "bigint-text", result("b", b".", b"nine"))

# DriverIdentity: 0 = encrypt the document first, 1 = the file as it is.
write("DriverIdentity", "document", b"\x00<r><vendor-name> Radado </vendor-name>"
      b"<driver-name>Raziv</driver-name><version-number>1.0</version-number></r>")
write("DriverIdentity", "raw", b"\x01" + bytes(range(32)))

# EndpointRecord: a RazivServiceInstance with its endpoint.
endpoint = lfield(1, "10.0.0.5") + vfield(2, 31010) + vfield(3, 31011) + lfield(6, "1.19.0")
write("EndpointRecord", "usual", lfield(1, "node0") + vfield(2, 1700000000000) +
      lfield(3, endpoint))
write("EndpointRecord", "no-port", lfield(3, lfield(1, "h")))

# SaslChunks: control byte (bit 0: sent as it is), length, bytes. An ACK frame, a frame cut
# across two chunks, and a chunk whose length prefix lies.
ack = frame(RESPONSE, 1, 1, vfield(1, 1))
write("SaslChunks", "ack", bytes([0, len(ack)]) + ack)
write("SaslChunks", "split", bytes([0, 3]) + ack[:3] + bytes([0, len(ack) - 3]) + ack[3:])
write("SaslChunks", "lying-length", bytes([1, 6]) + b"\x00\x00\x00\x09R\x01")
