-- Monitoring tables of the Tresk SNMP service, for our own tests and the demo.
-- Inventory and configuration are filled by other software; the service keeps
-- TB_SNMP_PORT_INFO and appends to TB_LOG. Texts are utf8mb4 with binary
-- collation, so Korean messages fit and 'y' never passes for 'Y'. A column that
-- receives a copy of an inventory value is at least as wide as its source, so
-- that nothing the inventory holds is refused when the service writes it.

CREATE TABLE IF NOT EXISTS TB_MGOBJ_INFO (
  ID_MGOBJ   VARCHAR(64)  NOT NULL,
  NM_MGOBJ   VARCHAR(200) NULL,
  ID_PARENT  VARCHAR(64)  NULL,
  FG_VISIBLE VARCHAR(10)  NULL,
  CD_OBJKIND VARCHAR(10)  NULL,
  PRIMARY KEY (ID_MGOBJ)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS TB_MGMACHINE_INFO (
  ID_MGOBJ   VARCHAR(64) NOT NULL,
  NO_IPADDR  VARCHAR(64) NULL,
  FW_VERSION VARCHAR(20) NULL,
  KEY IX_MGMACHINE_OBJ (ID_MGOBJ)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS TB_SNMPMACHINE_INFO (
  ID_MGOBJ     VARCHAR(64)   NOT NULL,
  NM_COMMUNITY VARCHAR(128)  NULL,
  NO_PORT      VARCHAR(1000) NULL,
  NO_OID_VALUE INT           NULL,
  FG_OID_VALUE VARCHAR(10)   NULL,
  KEY IX_SNMPMACHINE_OBJ (ID_MGOBJ)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- One row of service-wide values; the device list joins it without condition.
CREATE TABLE IF NOT EXISTS tb_alarm_configuration_info (
  NO_SNMP_CYCLE    INT NULL,
  NO_SNMP_TIME_OUT INT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Exactly these five columns in this order: the service inserts by position.
-- NO_PORT holds one entry of a port list, which may be as long as the list;
-- the index takes a prefix of it, as a whole entry would exceed the key length.
CREATE TABLE IF NOT EXISTS TB_SNMP_PORT_INFO (
  DT_TIME   DATETIME      NULL,
  ID_MGOBJ  VARCHAR(64)   NOT NULL,
  NO_IPADDR VARCHAR(64)   NULL,
  NO_PORT   VARCHAR(1000) NOT NULL,
  NO_STATE  VARCHAR(255)  NULL,
  UNIQUE KEY UX_SNMP_PORT_OBJ_PORT (ID_MGOBJ, NO_PORT(700))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- NO_SEQ is ours: it keeps the order of the events for readers. MESSAGE holds
-- a port entry (up to NO_PORT's width) inside at most 26 characters of text.
CREATE TABLE IF NOT EXISTS TB_LOG (
  NO_SEQ    BIGINT        NOT NULL AUTO_INCREMENT,
  DT_DATE   DATETIME      NULL,
  ID_MGOBJ  VARCHAR(64)   NULL,
  NM_MGOBJ  VARCHAR(200)  NULL,
  NO_IPADDR VARCHAR(64)   NULL,
  CD_GRADE  VARCHAR(20)   NULL,
  MESSAGE   VARCHAR(1100) NULL,
  PRIMARY KEY (NO_SEQ)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Ours: one row per running instance of the service, kept by the instance
-- itself. DT_HEARTBEAT is the database's clock and is renewed every second;
-- an instance whose heartbeat is older than its group's failover time counts
-- as dead, and one SQL query over this table alerts on a stalled poller.
-- NM_GROUP is '' for an instance outside a group; NO_PART/NO_PARTS hold its
-- POLL_PARTITION k/n, NULL without one. DS_HEALTH is its status line.
CREATE TABLE IF NOT EXISTS TB_SNMP_POLLER (
  ID_MEMBER        VARCHAR(64)   NOT NULL,
  NM_GROUP         VARCHAR(64)   NOT NULL DEFAULT '',
  NO_PART          INT           NULL,
  NO_PARTS         INT           NULL,
  NM_HOST          VARCHAR(255)  NULL,
  DT_PROCESS_START DATETIME(3)   NULL,
  DT_HEARTBEAT     DATETIME(3)   NOT NULL,
  DT_POLL_START    DATETIME(3)   NULL,
  DT_POLL_END      DATETIME(3)   NULL,
  NO_ELEMENTS      INT           NULL,
  NO_PORTS         INT           NULL,
  NO_FAILED        INT           NULL,
  DS_HEALTH        VARCHAR(2000) NULL,
  NM_VERSION       VARCHAR(64)   NULL,
  PRIMARY KEY (ID_MEMBER),
  KEY IX_SNMP_POLLER_GROUP (NM_GROUP, DT_HEARTBEAT)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
