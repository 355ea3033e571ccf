-- The message store for SQLite (the embedded default). Safe to run again on an existing file.
-- Numbers are doubles as the service binds them; texts hold at most 255 bytes of UTF-8.
-- Client applications queue head rows with STATUS 0 and detail rows pointing at them; every
-- writer takes its identifiers from the one MAXY row by read, add and conditional write-back.
PRAGMA journal_mode = WAL;

CREATE TABLE IF NOT EXISTS "SRVHEAD" (
  "ID"     DOUBLE PRECISION NOT NULL PRIMARY KEY,
  "TEMAT"  VARCHAR(255),
  "TYP"    VARCHAR(255),
  "STATUS" DOUBLE PRECISION,
  "DATA"   VARCHAR(255)
);
-- The outgoing pass selects the queued heads by STATUS at every cycle.
CREATE INDEX IF NOT EXISTS "SRVHEAD_STATUS" ON "SRVHEAD" ("STATUS");

CREATE TABLE IF NOT EXISTS "SRVDET" (
  "ID"      DOUBLE PRECISION NOT NULL PRIMARY KEY,
  "ID_HEAD" DOUBLE PRECISION,
  "TYP"     DOUBLE PRECISION,
  "FNAME"   VARCHAR(255)
);
-- The details of each queued head are selected by ID_HEAD.
CREATE INDEX IF NOT EXISTS "SRVDET_ID_HEAD" ON "SRVDET" ("ID_HEAD");

CREATE TABLE IF NOT EXISTS "MAXY" (
  "ID"      DOUBLE PRECISION NOT NULL PRIMARY KEY,
  "ID_HEAD" DOUBLE PRECISION,
  "ID_DET"  DOUBLE PRECISION
);
INSERT INTO "MAXY" ("ID", "ID_HEAD", "ID_DET")
  SELECT 1, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM "MAXY");
