// Reads documents, one a line in hexadecimal, with the JDK's own namespace-aware SAX parser
// (no expat, no libxml2 inside) and prints 1 for each that is well-formed, else 0.
//
// Usage: java XmlWellFormed.java FILE
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HexFormat;
import javax.xml.parsers.SAXParserFactory;
import org.xml.sax.helpers.DefaultHandler;

public class XmlWellFormed {
    public static void main(String[] args) throws Exception {
        SAXParserFactory factory = SAXParserFactory.newInstance();
        factory.setNamespaceAware(true);
        for (String line : Files.readAllLines(Path.of(args[0]))) {
            byte[] document = HexFormat.of().parseHex(line.strip());
            int verdict = 1;
            try {
                factory.newSAXParser().parse(new ByteArrayInputStream(document), new DefaultHandler());
            } catch (Exception e) {
                verdict = 0;
            }
            System.out.println(verdict);
        }
    }
}
