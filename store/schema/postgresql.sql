-- The message store for PostgreSQL. Safe to run again on an existing database.
-- Names are quoted upper case, as the service sends them quoted; unquoted they would fold to
-- lower case. Numbers are doubles as the service binds them; texts hold at most 255 bytes.
-- Every writer takes its identifiers from the one MAXY row by read, add and conditional
-- write-back.
CREATE TABLE IF NOT EXISTS "SRVHEAD" (
  "ID"     double precision NOT NULL PRIMARY KEY,
  "TEMAT"  varchar(255),
  "TYP"    varchar(255),
  "STATUS" double precision,
  "DATA"   varchar(255)
);
-- The outgoing pass selects the queued heads by STATUS at every cycle.
CREATE INDEX IF NOT EXISTS "SRVHEAD_STATUS" ON "SRVHEAD" ("STATUS");

CREATE TABLE IF NOT EXISTS "SRVDET" (
  "ID"      double precision NOT NULL PRIMARY KEY,
  "ID_HEAD" double precision,
  "TYP"     double precision,
  "FNAME"   varchar(255)
);
-- The details of each queued head are selected by ID_HEAD.
CREATE INDEX IF NOT EXISTS "SRVDET_ID_HEAD" ON "SRVDET" ("ID_HEAD");

CREATE TABLE IF NOT EXISTS "MAXY" (
  "ID"      double precision NOT NULL PRIMARY KEY,
  "ID_HEAD" double precision,
  "ID_DET"  double precision
);
INSERT INTO "MAXY" ("ID", "ID_HEAD", "ID_DET")
  SELECT 1, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM "MAXY");
